/** The templates' cache keys and reads, shared by the three template pages. */
import { apiClient } from '../../lib/api';
import type { SummaryTemplate } from '../../lib/api/types';
import { invalidateApiData, useApiData } from '../../lib/data';

export const TEMPLATES_KEY = '/api/summary-templates';
export const templatesKey = (search = '') => (search ? `${TEMPLATES_KEY}?search=${encodeURIComponent(search)}` : TEMPLATES_KEY);
export const templateKey = (id: string) => `${TEMPLATES_KEY}/${id}`;

export function useTemplates(search = '') {
  return useApiData<SummaryTemplate[]>(templatesKey(search), () => apiClient.summaryTemplates.summaryTemplatesList(search || undefined) as unknown as Promise<SummaryTemplate[]>);
}

/** Refreshes every cached template list (the default, searched ones). */
export const refreshTemplates = () => invalidateApiData((key) => typeof key === 'string' && (key === TEMPLATES_KEY || key.startsWith(`${TEMPLATES_KEY}?`)));

/** The date and time a template shows: numeric year, long month, day, two-digit hour and minute. */
export function formatTemplateDate(value: string | undefined, locale: string): string {
  if (!value) return '';
  const date = new Date(value);
  if (Number.isNaN(date.getTime())) return '';
  return new Intl.DateTimeFormat(locale, { year: 'numeric', month: 'long', day: 'numeric', hour: '2-digit', minute: '2-digit' }).format(date);
}
