import { PlaceholderPage } from '../PlaceholderPage';

/** Notification panel page (Part 2.131). Placeholder until its Part is built. */
export default function NotificationPage() {
  return <PlaceholderPage route="/notification" />;
}
