/**
 * The summary template of the meeting, shown only when the organization has templates: "No template"
 * and the templates by name. A change is saved at once (a spinner meanwhile); a failure is only logged.
 */
import { useState } from 'react';
import { apiClient } from '../../../lib/api';
import { callApi, useApiData } from '../../../lib/data';
import { useTranslations } from '../../../root/LocaleProvider';
import type { MeetingDetail } from './detailModel';
import { refreshAfterMeetingChange } from './MeetingHeader';

interface SummaryTemplate {
  id: string | number;
  name: string;
}

export function TemplateChoice({ meeting }: { meeting: MeetingDetail }) {
  const t = useTranslations('templates');
  const tm = useTranslations('meeting');
  const [saving, setSaving] = useState(false);
  const { data } = useApiData<unknown>('/api/summary-templates', () => apiClient.summaryTemplates.summaryTemplatesList());
  const templates = (Array.isArray(data) ? data : ((data as { results?: unknown })?.results ?? [])) as SummaryTemplate[];
  if (templates.length === 0) return null;
  const change = async (value: string) => {
    setSaving(true);
    try {
      const chosen = templates.find((tpl) => String(tpl.id) === value);
      await callApi(() => apiClient.meetings.meetingsPartialUpdate(meeting.id, { summary_structure_template: chosen ? chosen.id : null }));
      await refreshAfterMeetingChange(meeting.id);
    } catch (e) {
      console.error('Failed to update meeting template:', e);
    } finally {
      setSaving(false);
    }
  };
  return (
    <label className="template-choice" data-template-choice="">
      <select
        className="text-input"
        aria-label={tm('detail.template.label')}
        value={meeting.summary_template_id === null || meeting.summary_template_id === undefined ? '' : String(meeting.summary_template_id)}
        disabled={saving}
        onChange={(e) => void change(e.target.value)}
      >
        <option value="">{t('no_template')}</option>
        {templates.map((tpl) => (
          <option key={String(tpl.id)} value={String(tpl.id)}>
            {tpl.name}
          </option>
        ))}
      </select>
      {saving && <span className="inline-spinner" aria-hidden />}
    </label>
  );
}
