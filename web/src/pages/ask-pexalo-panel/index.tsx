import { PlaceholderPage } from '../PlaceholderPage';

/** Ask panel page. Placeholder for now. */
export default function AskPexaloPanelPage() {
  return <PlaceholderPage route="/ask-pexalo-panel" />;
}
