import { CalendarCallbackPage } from '../../integrations';

/** Route "/auth/callback/calendar/outlook": where the calendar's authorization comes back to. */
export default function AuthCallbackCalendarOutlookPage() {
  return <CalendarCallbackPage provider="outlook" />;
}
