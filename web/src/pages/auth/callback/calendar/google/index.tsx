import { PlaceholderPage } from '../../../../PlaceholderPage';

/** Route "/auth/callback/calendar/google". Placeholder until its Part is built. */
export default function AuthCallbackCalendarGooglePage() {
  return <PlaceholderPage route="/auth/callback/calendar/google" />;
}
