/**
 * The next calendar meetings (at most five): start, title, whether the assistant's bot joins, the
 * platform (opens the meeting in the browser), and a menu to schedule or cancel the bot and to notify
 * the attendees. An empty list is asked for again every 3 s during the first 30 s on the page.
 */
import { useRef, useState } from 'react';
import { apiClient } from '../../lib/api';
import type { MessageKey } from '../../lib/i18n';
import { callApi, featureFlag, invalidateApiData, useApiData, useCurrentUser } from '../../lib/data';
import { Bot, Ellipsis, Settings } from '../../components/icons';
import { CalendarSettingsDialog } from '../../components/calendar-settings/CalendarSettingsDialog';
import { BriefDialog } from './BriefDialog';
import { InviteBotDialog } from './InviteBotDialog';
import { Menu, MenuContent, MenuItem, MenuSeparator, MenuTrigger } from '../../components/menu/Menu';
import { useLocale, useTranslations } from '../../root/LocaleProvider';
import { openExternalUrl } from '../../root/desktop';
import { useToast } from '../../root/toasts';
import {
  CALENDAR_EVENTS_KEY,
  botAction,
  eventStart,
  eventsPollInterval,
  platformLabel,
  shownEvents,
  type CalendarEvent,
} from './upcomingModel';

/**
 * The section's heading with its menu of more options: invite the assistant to a meeting and, when the
 * user has a calendar, the calendar settings.
 */
export function UpcomingMeetingsHeader({ description, hasCalendar }: { description?: string; hasCalendar: boolean }) {
  const t = useTranslations('dashboard');
  const [dialog, setDialog] = useState<'invite' | 'settings' | null>(null);
  const openChange = (which: 'invite' | 'settings') => (open: boolean) => setDialog(open ? which : null);
  return (
    <header className="home-section-header">
      <div className="home-section-heading-row">
        <h2 className="home-section-title">{t('upcoming_meetings.title')}</h2>
        <Menu>
          <MenuTrigger asChild>
            <button type="button" className="home-icon-button" aria-label={t('upcoming_meetings.more_options')}>
              <Ellipsis size={16} />
            </button>
          </MenuTrigger>
          <MenuContent align="end">
            <MenuItem icon={<Bot size={16} />} onSelect={() => setDialog('invite')}>
              {t('upcoming_meetings.invite_pexalo')}
            </MenuItem>
            {hasCalendar && (
              <>
                <MenuSeparator />
                <MenuItem icon={<Settings size={16} />} onSelect={() => setDialog('settings')}>
                  {t('upcoming_meetings.calendar_settings')}
                </MenuItem>
              </>
            )}
          </MenuContent>
        </Menu>
      </div>
      {description && <p className="home-section-description">{description}</p>}
      <InviteBotDialog open={dialog === 'invite'} onOpenChange={openChange('invite')} />
      {hasCalendar && <CalendarSettingsDialog open={dialog === 'settings'} onOpenChange={openChange('settings')} />}
    </header>
  );
}

export function UpcomingMeetings() {
  const t = useTranslations('dashboard');
  const mountedAt = useRef(Date.now());
  const { data, error, isLoading } = useApiData<{ events?: CalendarEvent[] }>(
    CALENDAR_EVENTS_KEY,
    () => apiClient.calendar.calendarEventsRetrieve() as Promise<{ events?: CalendarEvent[] }>,
    { refreshInterval: (answer) => eventsPollInterval(answer?.events, mountedAt.current, Date.now()) },
  );
  const events = shownEvents(data?.events);

  let body;
  if (isLoading && !data) {
    body = (
      <ul className="home-events" aria-busy="true">
        {[0, 1, 2].map((i) => (
          <li key={i} className="home-event home-event-placeholder" />
        ))}
      </ul>
    );
  } else if (error && !data) {
    body = <p className="home-note home-note-error">{t('upcoming_meetings.error_message')}</p>;
  } else if (events.length === 0) {
    body = (
      <div className="home-events-empty">
        <span className="home-events-empty-emoji" aria-hidden="true">
          📅
        </span>
        <p className="home-events-empty-title">{t('upcoming_meetings.empty_title')}</p>
        <p className="home-note">{t('upcoming_meetings.empty_description')}</p>
      </div>
    );
  } else {
    body = (
      <ul className="home-events">
        {events.map((event) => (
          <UpcomingEvent key={event.id} event={event} />
        ))}
      </ul>
    );
  }
  return (
    <section className="home-section home-upcoming" aria-label={t('upcoming_meetings.title')}>
      <UpcomingMeetingsHeader description={t('upcoming_meetings.description')} hasCalendar />
      {body}
    </section>
  );
}

function UpcomingEvent({ event }: { event: CalendarEvent }) {
  const t = useTranslations('dashboard');
  const tb = useTranslations('brief');
  const { data: user } = useCurrentUser();
  const [briefOpen, setBriefOpen] = useState(false);
  const { locale, timeZone } = useLocale();
  const { showSuccess, showError } = useToast();
  const [busy, setBusy] = useState(false);
  const start = eventStart(event.start_time, locale, timeZone);
  const action = botAction(event);
  const live = Boolean(event.has_transcription);
  const botJoins = Boolean(event.user_scheduled) || live;

  const run = async (work: () => Promise<unknown>, success: MessageKey<'dashboard'>, failure: MessageKey<'dashboard'>, refresh: boolean) => {
    setBusy(true);
    try {
      await work();
      if (refresh) await invalidateApiData(CALENDAR_EVENTS_KEY);
      showSuccess(t(success));
    } catch (error) {
      console.error('A calendar action failed:', error);
      showError(t(failure));
    } finally {
      setBusy(false);
    }
  };
  const body = { calendar_event_id: event.id };
  const schedule = () =>
    run(() => callApi(() => apiClient.calendar.calendarScheduleBotCreate(body)), 'upcoming_meetings.bot_scheduled', 'upcoming_meetings.bot_schedule_error', true);
  const cancel = () => {
    if (!event.bot_id) return;
    void run(() => callApi(() => apiClient.calendar.calendarCancelBotCreate(body)), 'upcoming_meetings.bot_cancelled', 'upcoming_meetings.bot_cancel_error', true);
  };
  const notify = () =>
    run(
      () => callApi(() => apiClient.calendar.calendarNotifyAttendeesCreate(body)),
      'upcoming_meetings.notify_attendees_success',
      'upcoming_meetings.notify_attendees_error',
      false,
    );

  const platform = event.meeting_platform
    ? platformLabel(event.meeting_platform, (key) => t(`upcoming_meetings.platforms.${key}`))
    : null;
  return (
    <li className="home-event" data-event-id={event.id}>
      <span className="home-event-date">
        <span className="home-event-day">{start ? start.day : '?'}</span>
        <span className="home-event-time">{start ? start.time : t('upcoming_meetings.unknown_time')}</span>
      </span>
      <span className="home-event-main">
        <span className="home-event-title">{event.title}</span>
        <span className="home-event-meta">
          {botJoins && (
            <span
              className={`home-event-bot${live ? ' is-live' : ''}`}
              title={live ? t('upcoming_meetings.pexalo_active') : t('upcoming_meetings.pexalo_scheduled_tooltip')}
            >
              {live && <span className="home-event-live-dot" aria-hidden="true" />}
              <Bot size={14} aria-label={live ? t('upcoming_meetings.pexalo_active') : t('upcoming_meetings.pexalo_scheduled_tooltip')} />
            </span>
          )}
          {platform &&
            (event.meeting_url ? (
              <button type="button" className="home-event-platform" onClick={() => void openExternalUrl(event.meeting_url!)}>
                {platform}
              </button>
            ) : (
              <span className="home-event-platform">{platform}</span>
            ))}
        </span>
      </span>
      {featureFlag(user, 'pre_meeting_brief') && (
        <>
          <button type="button" className="btn btn-outline btn-sm home-event-brief" onClick={() => setBriefOpen(true)}>
            {tb('open')}
          </button>
          <BriefDialog event={event} open={briefOpen} onOpenChange={setBriefOpen} />
        </>
      )}
      {action && (
        <Menu>
          <MenuTrigger asChild disabled={busy}>
            <button type="button" className="home-icon-button" aria-label={t('upcoming_meetings.event_options')}>
              {busy ? <span className="inline-spinner home-small-spinner" /> : <Ellipsis size={16} />}
            </button>
          </MenuTrigger>
          <MenuContent align="end">
            {action === 'active' && <div className="home-menu-text">{t('upcoming_meetings.pexalo_active')}</div>}
            {action === 'cancel' && <MenuItem onSelect={cancel}>{t('upcoming_meetings.cancel_pexalo')}</MenuItem>}
            {action === 'schedule' && <MenuItem onSelect={() => void schedule()}>{t('upcoming_meetings.schedule_pexalo')}</MenuItem>}
            <MenuSeparator />
            <MenuItem onSelect={() => void notify()}>{t('upcoming_meetings.notify_attendees')}</MenuItem>
          </MenuContent>
        </Menu>
      )}
    </li>
  );
}
