import { PlaceholderPage } from '../../PlaceholderPage';

/** Route "/agents/new". Placeholder until its Part is built. */
export default function AgentsNewPage() {
  return <PlaceholderPage route="/agents/new" />;
}
