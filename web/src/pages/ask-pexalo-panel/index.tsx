import { PlaceholderPage } from '../PlaceholderPage';

/** Ask panel page (Part 2.132). Placeholder until its Part is built. */
export default function AskPexaloPanelPage() {
  return <PlaceholderPage route="/ask-pexalo-panel" />;
}
