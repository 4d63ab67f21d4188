import { PlaceholderPage } from '../../PlaceholderPage';

/** Route "/agents/detail". Placeholder until its Part is built. */
export default function AgentsDetailPage() {
  return <PlaceholderPage route="/agents/detail" />;
}
