/**
 * The personal notes tab: the switch that puts the note into the summary, the save state, and the block
 * editor with the stored note (saved as the user types).
 */
import { lazy, Suspense } from 'react';
import { Switch } from '../../../components/switch/Switch';
import { ApiError, apiClient } from '../../../lib/api';
import { retryUnlessRefused } from './retry';
import { useApiData } from '../../../lib/data';
import { useTranslations } from '../../../root/LocaleProvider';
import { useToast } from '../../../root/toasts';
import { noteKey, useNoteAutosave, type PersonalNote } from './useNoteAutosave';

const NotesEditor = lazy(() => import('./NotesEditor'));

function NotesBody({ meetingId, note }: { meetingId: string; note: PersonalNote }) {
  const t = useTranslations('meeting');
  const toast = useToast();
  const autosave = useNoteAutosave(meetingId, note, () =>
    toast.showError(t('detail.notes.save_error_title'), t('detail.notes.save_error_message'), { id: 'personal-notes-save' }),
  );
  const statusText =
    autosave.status === 'saving'
      ? t('detail.notes.saving')
      : autosave.status === 'saved'
        ? t('detail.notes.saved')
        : autosave.status === 'error'
          ? t('detail.notes.save_error_short')
          : '';
  return (
    <div className="notes-tab" data-tab-panel="notes">
      <div className="notes-toolbar">
        <label className="switch-row">
          <Switch checked={autosave.include} onCheckedChange={autosave.setInclude} aria-label={t('detail.notes.include_in_summary')} data-include-in-summary="" />
          <span>{t('detail.notes.include_in_summary')}</span>
        </label>
        <span className={`notes-status is-${autosave.status}`} data-notes-status={autosave.status} aria-live="polite">
          {statusText}
        </span>
      </div>
      <Suspense fallback={<span className="inline-spinner" aria-hidden />}>
        <NotesEditor initial={note.content} onChange={autosave.edit} />
      </Suspense>
    </div>
  );
}

export function NotesTab({ meetingId }: { meetingId: string }) {
  const { data, error, isLoading } = useApiData<PersonalNote>(noteKey(meetingId), () => apiClient.meetings.meetingsPersonalNotesMeRetrieve(meetingId) as Promise<PersonalNote>, {
    retry: retryUnlessRefused,
  });
  // A user who never wrote a note has none yet: the editor starts empty.
  if (error instanceof ApiError && error.status === 404) return <NotesBody meetingId={meetingId} note={{ content: [], include_in_summary: false }} />;
  if (isLoading || !data) {
    return (
      <div className="meeting-pending" data-tab-panel="notes">
        <span className="inline-spinner" aria-hidden />
      </div>
    );
  }
  return <NotesBody meetingId={meetingId} note={data} />;
}
