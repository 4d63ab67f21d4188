import { PlaceholderPage } from '../../PlaceholderPage';

/** Route "/templates/new". Placeholder until its Part is built. */
export default function TemplatesNewPage() {
  return <PlaceholderPage route="/templates/new" />;
}
