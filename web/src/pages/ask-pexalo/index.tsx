import { PlaceholderPage } from '../PlaceholderPage';

/** Route "/ask-pexalo". Placeholder until its Part is built. */
export default function AskPexaloPage() {
  return <PlaceholderPage route="/ask-pexalo" />;
}
