/**
 * Route "/": the greeting, the upcoming calendar meetings (or the offer to connect a calendar) and the
 * user's meetings, with the introduction panel at the right until the user dismisses it.
 */
import { useEffect, useState } from 'react';
import { MeetingsList } from '../../components/meetings-list/MeetingsList';
import { isDismissed, setDismissed } from '../../root/layout/dismissal';
import { useCurrentUser } from '../../lib/data';
import { useTranslations } from '../../root/LocaleProvider';
import { CalendarConnectPanel } from './CalendarConnectPanel';
import { UpcomingMeetings, UpcomingMeetingsHeader } from './UpcomingMeetings';
import { IntroPanel } from './IntroPanel';
import { firstName, greetingKey } from './greeting';
import { CAPABILITIES_DISMISSED, CHAT_DISMISSED, readStoredChatWidth, rightColumn } from './rightColumn';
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
  const [panelDismissed, setPanelDismissed] = useState(() => isDismissed(CAPABILITIES_DISMISSED));
  const windowWidth = useWindowWidth();
  const [width] = useState(() => readStoredChatWidth(window.innerWidth));
  const column = rightColumn(panelDismissed, isDismissed(CHAT_DISMISSED), windowWidth);
  const dismissPanel = () => {
    setDismissed(CAPABILITIES_DISMISSED);
    setPanelDismissed(true);
  };
  return (
    <div className="home-page">
      <div className="home-main">
        <Greeting now={new Date()} name={user?.name} />
        {user &&
          (user.has_calendar_integration ? (
            <UpcomingMeetings />
          ) : (
            <section className="home-section">
              <UpcomingMeetingsHeader description={t('calendar_integration.description')} hasCalendar={false} />
              <CalendarConnectPanel />
            </section>
          ))}
        <MeetingsList />
      </div>
      {column.showPanel && (
        <div className="home-right" style={{ width }}>
          <IntroPanel onDismiss={dismissPanel} />
        </div>
      )}
    </div>
  );
}

function useWindowWidth(): number {
  const [width, setWidth] = useState(() => window.innerWidth);
  useEffect(() => {
    const update = () => setWidth(window.innerWidth);
    window.addEventListener('resize', update);
    return () => window.removeEventListener('resize', update);
  }, []);
  return width;
}
