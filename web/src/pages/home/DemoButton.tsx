/** The introduction panel's offer to try the product: creates the demo meeting in the user's language and opens it. */
import { useState } from 'react';
import { refreshMeetingLists } from '../../components/meetings-list/meetingsListModel';
import { apiClient } from '../../lib/api';
import { callApi } from '../../lib/data';
import { useLocale, useTranslations } from '../../root/LocaleProvider';
import { announceMeetingsChanged } from '../../root/layout/meetingsChanged';
import { navigate } from '../../root/router';
import { useToast } from '../../root/toasts';
import { demoMeetingFor } from './demo';

/** The text a failed demo creation shows: the error's message, else a generic one. */
export function demoFailureMessage(error: unknown, unexpected: string): string {
  if (error instanceof Error) return error.message || 'Failed to create demo meeting';
  return unexpected;
}

export function DemoButton() {
  const t = useTranslations('dashboard');
  const te = useTranslations('errors');
  const { locale } = useLocale();
  const toast = useToast();
  const [busy, setBusy] = useState(false);
  const create = async () => {
    if (busy) return;
    setBusy(true);
    try {
      const demo = demoMeetingFor(locale);
      const meeting = (await callApi(() =>
        apiClient.meetings.meetingsCreate({ transcription: demo.transcription, title: demo.title, summary: demo.summary }),
      )) as { id?: unknown };
      void refreshMeetingLists();
      announceMeetingsChanged();
      toast.showSuccess(t('capabilities.demo_created_title'), t('capabilities.demo_created_message'));
      if (meeting.id !== undefined && meeting.id !== null) navigate(`/meetings/detail?id=${encodeURIComponent(String(meeting.id))}`);
    } catch (error) {
      console.error('Creating the demo meeting failed:', error);
      toast.showError(t('capabilities.demo_failed_title'), demoFailureMessage(error, te('unexpected_error')));
    } finally {
      setBusy(false);
    }
  };
  return (
    <button type="button" className="btn btn-outline home-intro-demo" onClick={() => void create()} disabled={busy} data-try-demo="">
      {busy && <span className="inline-spinner" aria-hidden="true" />}
      {busy ? t('capabilities.creating_demo') : t('capabilities.try_demo')}
    </button>
  );
}
