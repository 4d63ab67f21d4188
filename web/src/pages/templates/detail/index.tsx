import { PlaceholderPage } from '../../PlaceholderPage';

/** Route "/templates/detail". Placeholder until its Part is built. */
export default function TemplatesDetailPage() {
  return <PlaceholderPage route="/templates/detail" />;
}
