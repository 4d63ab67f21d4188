import { PlaceholderPage } from '../PlaceholderPage';

/** Route "/". Placeholder until its Part is built. */
export default function HomePage() {
  return <PlaceholderPage route="/" />;
}
