/**
 * The calendar settings dialog: whether the assistant joins the user's calendar meetings by itself.
 * The settings are read each time the dialog opens; Save is offered only once the switch differs from
 * what was read, sends the change, refreshes the calendar events and closes. Cancel puts the switch
 * back to what was read.
 */
import { useEffect, useId, useState } from 'react';
import { Dialog } from '../dialog/Dialog';
import { Switch } from '../switch/Switch';
import { apiClient } from '../../lib/api';
import { callApi, invalidateApiData, setApiData, useApiData } from '../../lib/data';
import { useTranslations } from '../../root/LocaleProvider';
import { useToast } from '../../root/toasts';
import { CALENDAR_EVENTS_KEY, CALENDAR_SETTINGS_KEY } from './keys';
import './calendar-settings.css';

export interface CalendarSettings {
  auto_join_enabled?: boolean;
}

export interface CalendarSettingsDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
}

export function CalendarSettingsDialog({ open, onOpenChange }: CalendarSettingsDialogProps) {
  const t = useTranslations('settings');
  const tc = useTranslations('common');
  const toast = useToast();
  const ids = useId();
  const { data, error, isLoading } = useApiData<CalendarSettings>(
    open ? CALENDAR_SETTINGS_KEY : null,
    () => apiClient.calendar.calendarSettingsRetrieve() as Promise<CalendarSettings>,
    { retry: false },
  );
  const loaded = data?.auto_join_enabled === true;
  /** The user's choice, or null while the switch shows what was read. */
  const [draft, setDraft] = useState<boolean | null>(null);
  const [saving, setSaving] = useState(false);
  const shown = draft ?? loaded;

  useEffect(() => {
    // Once per failed load.
    if (open && error) toast.showError(t('integrations_settings.calendar_settings.fetch_error'));
  }, [open, error]);

  useEffect(() => {
    if (!open) setDraft(null);
  }, [open]);

  const close = () => {
    if (saving) return;
    setDraft(null);
    onOpenChange(false);
  };

  const save = async () => {
    setSaving(true);
    try {
      const answer = await callApi(() => apiClient.calendar.calendarSettingsPartialUpdate({ auto_join_enabled: shown }));
      setApiData<CalendarSettings>(CALENDAR_SETTINGS_KEY, { ...(answer as CalendarSettings), auto_join_enabled: shown });
      void invalidateApiData(CALENDAR_EVENTS_KEY);
      toast.showSuccess(t('integrations_settings.calendar_settings.save_success'));
      setDraft(null);
      onOpenChange(false);
    } catch (failure) {
      console.error('Saving the calendar settings failed:', failure instanceof Error ? failure.message : failure);
      toast.showError(t('integrations_settings.calendar_settings.save_error'));
    } finally {
      setSaving(false);
    }
  };

  const ready = !isLoading && data !== undefined;
  return (
    <Dialog
      open={open}
      onOpenChange={(next) => (next ? onOpenChange(true) : close())}
      title={t('integrations_settings.calendar_settings.title')}
      description={t('integrations_settings.calendar_settings.description')}
      data-calendar-settings=""
      actions={
        <>
          <button type="button" className="btn btn-ghost" onClick={close} disabled={saving}>
            {tc('cancel')}
          </button>
          <button
            type="button"
            className="btn btn-primary"
            disabled={!ready || saving || shown === loaded}
            onClick={() => void save()}
            data-calendar-settings-save=""
          >
            {saving ? tc('saving') : tc('save')}
          </button>
        </>
      }
    >
      <div className="calendar-settings-row" aria-busy={isLoading}>
        <div className="calendar-settings-text">
          <label className="calendar-settings-label" id={`${ids}-label`} htmlFor={`${ids}-switch`}>
            {t('integrations_settings.calendar_settings.auto_join_label')}
          </label>
          <p className="calendar-settings-description" id={`${ids}-description`}>
            {t('integrations_settings.calendar_settings.auto_join_description')}
          </p>
        </div>
        <Switch
          id={`${ids}-switch`}
          checked={shown}
          disabled={!ready || saving}
          onCheckedChange={setDraft}
          aria-labelledby={`${ids}-label`}
          aria-describedby={`${ids}-description`}
          data-auto-join=""
        />
      </div>
    </Dialog>
  );
}
