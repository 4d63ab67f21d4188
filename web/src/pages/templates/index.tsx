import { PlaceholderPage } from '../PlaceholderPage';

/** Route "/templates". Placeholder until its Part is built. */
export default function TemplatesPage() {
  return <PlaceholderPage route="/templates" />;
}
