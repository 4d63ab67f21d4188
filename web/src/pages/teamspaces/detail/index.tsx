import { PlaceholderPage } from '../../PlaceholderPage';

/** Route "/teamspaces/detail". Placeholder until its Part is built. */
export default function TeamspacesDetailPage() {
  return <PlaceholderPage route="/teamspaces/detail" />;
}
