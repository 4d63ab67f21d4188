import { PlaceholderPage } from '../PlaceholderPage';

/** Route "/agents". Placeholder until its Part is built. */
export default function AgentsPage() {
  return <PlaceholderPage route="/agents" />;
}
