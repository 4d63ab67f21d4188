import { CalendarCallbackPage } from '../../integrations';

/** Route "/auth/callback/calendar/google": where the calendar's authorization comes back to. */
export default function AuthCallbackCalendarGooglePage() {
  return <CalendarCallbackPage provider="google" />;
}
