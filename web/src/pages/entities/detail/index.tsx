import { PlaceholderPage } from '../../PlaceholderPage';

/** Route "/entities/detail". Placeholder until its Part is built. */
export default function EntitiesDetailPage() {
  return <PlaceholderPage route="/entities/detail" />;
}
