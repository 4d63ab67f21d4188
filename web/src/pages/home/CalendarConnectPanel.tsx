/** The offer to connect a Google or Microsoft Outlook calendar, shown while the user has none. */
import { useCurrentUser } from '../../lib/data';
import { CalendarDays } from '../../components/icons';
import { useTranslations } from '../../root/LocaleProvider';
import { useCalendarConnect, type CalendarProvider } from './calendarConnect';

const OFFERS: Array<{ provider: CalendarProvider; name: string; iconSize: number }> = [
  { provider: 'google', name: 'Google', iconSize: 24 },
  { provider: 'outlook', name: 'Microsoft', iconSize: 28 },
];

export function CalendarConnectPanel() {
  const t = useTranslations('dashboard');
  const { data: user } = useCurrentUser();
  const { provider, failed, connect, cancel } = useCalendarConnect(Boolean(user?.has_calendar_integration));
  const waitingFor = OFFERS.find((offer) => offer.provider === provider);
  return (
    <div className="home-connect">
      <div className="home-connect-offers">
        {OFFERS.map((offer) => (
          <div key={offer.provider} className="home-connect-offer" data-provider={offer.provider}>
            <span className={`home-connect-icon home-connect-icon-${offer.provider}`} aria-hidden="true">
              <CalendarDays size={offer.iconSize} />
            </span>
            <span className="home-connect-text">
              <span className="home-connect-title">{t(`calendar_integration.${offer.provider}_title`)}</span>
              <span className="home-connect-description">{t(`calendar_integration.${offer.provider}_description`)}</span>
            </span>
            <button
              type="button"
              className="home-button home-button-outline"
              disabled={provider !== null}
              onClick={() => connect(offer.provider)}
            >
              {provider === offer.provider && <span className="inline-spinner home-small-spinner" aria-hidden="true" />}
              {provider === offer.provider ? t('calendar_integration.connecting_button') : t('calendar_integration.connect_button')}
            </button>
          </div>
        ))}
      </div>
      {waitingFor && (
        <p className="home-connect-waiting" role="status">
          {t('calendar_integration.waiting_authorization', { provider: waitingFor.name })}
          <button type="button" className="home-link-button" onClick={cancel}>
            {t('calendar_integration.cancel_button')}
          </button>
        </p>
      )}
      {failed && <p className="home-note home-note-error">{t('calendar_integration.error_handoff_token')}</p>}
    </div>
  );
}
