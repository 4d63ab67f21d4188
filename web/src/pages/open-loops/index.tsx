import { PlaceholderPage } from '../PlaceholderPage';

/** Route "/open-loops". Placeholder until its Part is built. */
export default function OpenLoopsPage() {
  return <PlaceholderPage route="/open-loops" />;
}
