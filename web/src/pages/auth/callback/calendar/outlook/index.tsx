import { PlaceholderPage } from '../../../../PlaceholderPage';

/** Route "/auth/callback/calendar/outlook". Placeholder until its Part is built. */
export default function AuthCallbackCalendarOutlookPage() {
  return <PlaceholderPage route="/auth/callback/calendar/outlook" />;
}
