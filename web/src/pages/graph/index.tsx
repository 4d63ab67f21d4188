import { PlaceholderPage } from '../PlaceholderPage';

/** Route "/graph". Placeholder until its Part is built. */
export default function GraphPage() {
  return <PlaceholderPage route="/graph" />;
}
