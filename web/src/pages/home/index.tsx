/**
 * Route "/": the greeting, the upcoming calendar meetings (or the offer to connect a calendar) and the
 * user's meetings.
 */
import { MeetingsList } from '../../components/meetings-list/MeetingsList';
import { useCurrentUser } from '../../lib/data';
import { useTranslations } from '../../root/LocaleProvider';
import { CalendarConnectPanel } from './CalendarConnectPanel';
import { UpcomingMeetings, UpcomingMeetingsHeader } from './UpcomingMeetings';
import { firstName, greetingKey } from './greeting';
import './home.css';

export function Greeting({ now, name }: { now: Date; name: string | null | undefined }) {
  const t = useTranslations('dashboard');
  return (
    <h1 className="home-greeting">
      {t(greetingKey(now))}, {firstName(name) ?? t('greeting_there')}
    </h1>
  );
}

export default function HomePage() {
  const t = useTranslations('dashboard');
  const { data: user } = useCurrentUser();
  return (
    <div className="home-page">
      <div className="home-main">
        <Greeting now={new Date()} name={user?.name} />
        {user &&
          (user.has_calendar_integration ? (
            <UpcomingMeetings />
          ) : (
            <section className="home-section">
              <UpcomingMeetingsHeader description={t('calendar_integration.description')} />
              <CalendarConnectPanel />
            </section>
          ))}
        <MeetingsList />
      </div>
    </div>
  );
}
