import { PlaceholderPage } from '../../PlaceholderPage';

/** Route "/meetings/detail". Placeholder until its Part is built. */
export default function MeetingsDetailPage() {
  return <PlaceholderPage route="/meetings/detail" />;
}
