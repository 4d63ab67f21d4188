/** The upcoming calendar meetings as the home page shows them. */
export interface CalendarEvent {
  id: string;
  title?: string | null;
  start_time?: string | null;
  meeting_platform?: string | null;
  meeting_url?: string | null;
  user_scheduled?: boolean;
  has_transcription?: boolean;
  bot_id?: string | null;
}

export { CALENDAR_EVENTS_KEY } from '../../components/calendar-settings/keys';
export const SHOWN_EVENTS = 5;
export const EMPTY_EVENTS_POLL_MS = 3000;
export const EMPTY_EVENTS_POLL_FOR_MS = 30_000;

/** Platforms the catalog names; any other key is shown as its words capitalised. */
export const NAMED_PLATFORMS = [
  'zoom',
  'google_meet',
  'microsoft_teams',
  'teams',
  'meet',
  'webex',
  'gotomeeting',
  'bluejeans',
  'skype',
] as const;

export function platformLabel(platform: string, named: (key: (typeof NAMED_PLATFORMS)[number]) => string): string {
  if ((NAMED_PLATFORMS as readonly string[]).includes(platform)) return named(platform as (typeof NAMED_PLATFORMS)[number]);
  return platform
    .split('_')
    .filter(Boolean)
    .map((word) => word.charAt(0).toUpperCase() + word.slice(1))
    .join(' ');
}

/** The events shown: the first five. */
export function shownEvents(events: CalendarEvent[] | undefined): CalendarEvent[] {
  return (events ?? []).slice(0, SHOWN_EVENTS);
}

/** Poll while the list is still empty, for the first 30 s after the page mounted. */
export function eventsPollInterval(events: CalendarEvent[] | undefined, mountedAt: number, now: number): number | false {
  const empty = !events || events.length === 0;
  return empty && now - mountedAt < EMPTY_EVENTS_POLL_FOR_MS ? EMPTY_EVENTS_POLL_MS : false;
}

export type EventAction = 'schedule' | 'cancel' | 'active' | null;

/** The bot entry of an event's menu; none without a meeting address. */
export function botAction(event: CalendarEvent): EventAction {
  if (!event.meeting_url) return null;
  if (event.has_transcription) return 'active';
  return event.user_scheduled ? 'cancel' : 'schedule';
}

/** Day of month and two-digit time of the start, or null when it cannot be read. */
export function eventStart(start: string | null | undefined, locale: string, timeZone: string): { day: string; time: string } | null {
  if (!start) return null;
  const date = new Date(start);
  if (Number.isNaN(date.getTime())) return null;
  return {
    day: new Intl.DateTimeFormat(locale, { day: 'numeric', timeZone }).format(date),
    time: new Intl.DateTimeFormat(locale, { hour: '2-digit', minute: '2-digit', timeZone }).format(date),
  };
}
