/** "Jan 12": a date as its short month and day, in the page's locale and time zone ("" when unreadable). */
export function formatShortDate(value: string | number | Date, locale: string, timeZone?: string): string {
  const date = value instanceof Date ? value : new Date(value);
  if (Number.isNaN(date.getTime())) return '';
  return new Intl.DateTimeFormat(locale, { month: 'short', day: 'numeric', ...(timeZone ? { timeZone } : {}) }).format(date);
}
