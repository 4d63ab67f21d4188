import { PlaceholderPage } from '../PlaceholderPage';

/** Notification panel page. Placeholder for now. */
export default function NotificationPage() {
  return <PlaceholderPage route="/notification" />;
}
