import { PlaceholderPage } from '../PlaceholderPage';

/** Route "/team". Placeholder until its Part is built. */
export default function TeamPage() {
  return <PlaceholderPage route="/team" />;
}
