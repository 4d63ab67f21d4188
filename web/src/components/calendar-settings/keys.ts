/** Cache keys of the calendar records that the home page and the settings page share. */
export const CALENDAR_EVENTS_KEY = '/api/calendar/events';
export const CALENDAR_SETTINGS_KEY = '/api/calendar/settings';
