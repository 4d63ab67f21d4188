import { PlaceholderPage } from '../PlaceholderPage';

/** Route "/memory". Placeholder until its Part is built. */
export default function MemoryPage() {
  return <PlaceholderPage route="/memory" />;
}
