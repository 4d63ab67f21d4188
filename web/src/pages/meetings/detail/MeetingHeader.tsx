/**
 * The meeting page's header: the title (a button that opens the title dialog), the live status, the
 * more-options menu (transcript download, delete) and the share slot, and below them the time, length
 * and place of the meeting.
 */
import { useState } from 'react';
import { Badge } from '../../../components/badge/Badge';
import { Dialog } from '../../../components/dialog/Dialog';
import { CalendarDays, Clock, Download, Ellipsis, MapPin, Trash2 } from '../../../components/icons';
import { Menu, MenuContent, MenuItem, MenuSeparator, MenuTrigger } from '../../../components/menu/Menu';
import { isDesktopShell } from '../../../bridge';
import { apiClient } from '../../../lib/api';
import { callApi, invalidateApiData, keysStartingWith } from '../../../lib/data';
import { saveFileDialog, writeTextFile } from '../../../lib/native/files';
import { useLocale, useTranslations } from '../../../root/LocaleProvider';
import { deleteMeetingFromPage } from '../../../root/meetingFinalize';
import { refreshMeetings } from '../../../root/desktopRecording';
import { navigate } from '../../../root/router';
import { useToast } from '../../../root/toasts';
import { transcriptText } from '../../../components/meeting-content/transcriptModel';
import { titleChange, type MeetingDetail } from './detailModel';

export const TITLE_MAX_LENGTH = 255;

export function formatMeetingTime(value: string | undefined, locale: string, timeZone: string): string {
  if (!value) return '';
  const date = new Date(value);
  if (Number.isNaN(date.getTime())) return '';
  return new Intl.DateTimeFormat(locale, { year: 'numeric', month: 'long', day: 'numeric', hour: '2-digit', minute: '2-digit', timeZone }).format(date);
}

export function formatMinutes(minutes: number | null | undefined, locale: string): string {
  return new Intl.NumberFormat(locale, { style: 'unit', unit: 'minute', unitDisplay: 'long', maximumFractionDigits: 1 }).format(minutes ?? 0);
}

/** Refreshes the meeting, every key below "/api/meetings" and every cached meeting list. */
export async function refreshAfterMeetingChange(id: string): Promise<void> {
  await Promise.all([invalidateApiData(`/api/meetings/${id}`), invalidateApiData(keysStartingWith('/api/meetings')), refreshMeetings()]);
}

function TitleDialog({ meeting, open, onOpenChange }: { meeting: MeetingDetail; open: boolean; onOpenChange: (open: boolean) => void }) {
  const t = useTranslations('meeting');
  const [value, setValue] = useState(meeting.title ?? '');
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);

  const close = (next: boolean) => {
    if (saving) return;
    if (!next) {
      setValue(meeting.title ?? '');
      setError(null);
    }
    onOpenChange(next);
  };

  const save = async () => {
    const change = titleChange(value, meeting.title);
    if (change === 'empty') return setError(t('detail.edit_title.validation_empty'));
    if (change === 'unchanged') return close(false);
    setSaving(true);
    setError(null);
    try {
      await callApi(() => apiClient.meetings.meetingsPartialUpdate(meeting.id, { title: change.send }));
      await refreshAfterMeetingChange(meeting.id);
      setSaving(false);
      onOpenChange(false);
    } catch (e) {
      console.error('[MeetingHeader] saving the title failed:', e);
      setSaving(false);
      setError(t('detail.edit_title.error_message'));
    }
  };

  return (
    <Dialog
      open={open}
      onOpenChange={close}
      title={t('detail.edit_title.dialog_title')}
      description={t('detail.edit_title.dialog_description')}
      data-title-dialog=""
      actions={
        <>
          <button type="button" className="btn btn-outline" onClick={() => close(false)} disabled={saving}>
            {t('detail.edit_title.cancel')}
          </button>
          <button type="submit" form="meeting-title-form" className="btn btn-primary" disabled={saving}>
            {saving ? t('detail.edit_title.saving') : t('detail.edit_title.save')}
          </button>
        </>
      }
    >
      <form
        id="meeting-title-form"
        className="dialog-form"
        onSubmit={(e) => {
          e.preventDefault();
          void save();
        }}
      >
        <label className="field-label" htmlFor="meeting-title-input">
          {t('detail.edit_title.label')}
        </label>
        <input
          id="meeting-title-input"
          className="text-input"
          value={value}
          maxLength={TITLE_MAX_LENGTH}
          autoFocus
          onChange={(e) => {
            setValue(e.target.value);
            setError(null);
          }}
        />
        {error && (
          <p className="field-error" role="alert">
            {error}
          </p>
        )}
      </form>
    </Dialog>
  );
}

function DeleteDialog({ meeting, open, onOpenChange, onBusy }: { meeting: MeetingDetail; open: boolean; onOpenChange: (open: boolean) => void; onBusy: (busy: boolean) => void }) {
  const t = useTranslations('meeting');
  const toast = useToast();
  const [running, setRunning] = useState(false);
  const confirm = async () => {
    setRunning(true);
    onBusy(true);
    try {
      await deleteMeetingFromPage(meeting.id);
      await refreshMeetings();
      toast.showSuccess(t('detail.delete.success_title'));
      onOpenChange(false);
      navigate('/');
    } catch (e) {
      console.error('[MeetingHeader] deleting the meeting failed:', e);
      toast.showError(t('detail.delete.error_title'), t('detail.delete.error_message'));
      setRunning(false);
      onBusy(false);
    }
  };
  return (
    <Dialog
      open={open}
      onOpenChange={(next) => !running && onOpenChange(next)}
      title={t('detail.delete.title')}
      description={t('detail.delete.description')}
      data-delete-dialog=""
      actions={
        <>
          <button type="button" className="btn btn-outline" disabled={running} onClick={() => onOpenChange(false)}>
            {t('detail.delete.cancel')}
          </button>
          <button type="button" className="btn btn-danger" disabled={running} onClick={() => void confirm()} data-confirm-delete="">
            {running ? t('detail.delete.confirming') : t('detail.delete.confirm')}
          </button>
        </>
      }
    >
      <p className="dialog-warning">{t('detail.delete.warning')}</p>
    </Dialog>
  );
}

/** The transcript file's text and name, in the page's language. */
export function useTranscriptFile(meeting: MeetingDetail) {
  const t = useTranslations('meeting');
  const { locale, timeZone } = useLocale();
  const speakers = meeting.speakers ?? [];
  const names = speakers.map((s) => s.name).filter(Boolean);
  const start = meeting.source === 'audio_upload' ? t('detail.header.download.audio_uploaded') : t('detail.header.download.meeting_start');
  const text = transcriptText(meeting.transcript ?? [], speakers, {
    prefix: t('detail.transcript.speaker_prefix'),
    unknown: t('detail.transcript.unknown_speaker'),
    capturedBy: t('detail.header.download.captured_by'),
    startLine: `${start}: ${formatMeetingTime(meeting.created_at, locale, timeZone)}`,
    submittedBy: `${t('detail.header.download.submitted_by')}: ${meeting.created_by ?? ''}`,
    duration: `${t('detail.header.download.duration')}: ${formatMinutes(meeting.duration_min, locale)}`,
    participants: `${t('detail.header.download.participants')}: ${names.length ? names.join(', ') : t('detail.header.download.no_data')}`,
    transcriptLabel: t('detail.header.download.transcript_label'),
  });
  const fileName = `${meeting.title || t('detail.header.download.file_name')}.txt`;
  return { text, fileName };
}

/** Saves the transcript: the shell's save dialog and text writer, or a browser download. False when cancelled. */
export async function saveTranscript(text: string, fileName: string): Promise<boolean> {
  if (isDesktopShell()) {
    const path = await saveFileDialog({ defaultPath: fileName, filters: [{ name: 'Text Files', extensions: ['txt'] }] });
    if (path === null) return false;
    await writeTextFile(path, text);
    return true;
  }
  const url = URL.createObjectURL(new Blob([text], { type: 'text/plain;charset=utf-8' }));
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 0);
  return true;
}

export interface MeetingHeaderProps {
  meeting: MeetingDetail;
  isOwner: boolean;
  /** Where the share control of the sharing feature goes. */
  shareSlot?: React.ReactNode;
}

export function MeetingHeader({ meeting, isOwner, shareSlot }: MeetingHeaderProps) {
  const t = useTranslations('meeting');
  const toast = useToast();
  const { locale, timeZone } = useLocale();
  const [titleOpen, setTitleOpen] = useState(false);
  const [deleteOpen, setDeleteOpen] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const file = useTranscriptFile(meeting);
  const pending = meeting.meeting_status === 'pending';
  const processing = meeting.meeting_status === 'processing';
  const canDownload = (meeting.transcript?.length ?? 0) > 0 && !pending && !processing;
  const canDelete = isOwner && !processing;
  const place =
    meeting.source === 'mobile_recording'
      ? t('detail.header.location.in_person')
      : meeting.source === 'audio_upload'
        ? t('detail.header.location.audio_upload')
        : t('detail.header.location.online');

  const download = async () => {
    try {
      if (await saveTranscript(file.text, file.fileName)) toast.showSuccess(t('detail.header.download.success'));
    } catch (e) {
      console.error('[MeetingHeader] downloading the transcript failed:', e);
      toast.showError(t('detail.header.download.error'));
    }
  };

  return (
    <header className="meeting-header" data-meeting-header="">
      <div className="meeting-header-row">
        <button
          type="button"
          className="meeting-title"
          title={t('detail.title.edit_tooltip')}
          onClick={() => setTitleOpen(true)}
          data-meeting-title=""
        >
          <h1>{meeting.title || t('detail.title.untitled')}</h1>
        </button>
        {pending && <Badge tone="amber">{t('detail.header.status.in_progress')}</Badge>}
        {processing && <Badge tone="blue">{t('detail.header.status.processing')}</Badge>}
        <div className="meeting-header-actions">
          {(canDownload || canDelete) && (
            <Menu>
              <MenuTrigger asChild>
                <button type="button" className="icon-btn" aria-label={t('detail.header.actions.more_options')} data-more-options="">
                  <Ellipsis size={18} aria-hidden />
                </button>
              </MenuTrigger>
              <MenuContent align="end">
                {canDownload && (
                  <MenuItem icon={<Download size={16} />} onSelect={() => void download()} data-download-transcript="">
                    {t('detail.header.actions.download_transcript')}
                  </MenuItem>
                )}
                {canDownload && canDelete && <MenuSeparator />}
                {canDelete && (
                  <MenuItem icon={<Trash2 size={16} />} destructive disabled={deleting} onSelect={() => setDeleteOpen(true)} data-delete-meeting="">
                    {deleting ? t('detail.header.actions.deleting') : t('detail.header.actions.delete')}
                  </MenuItem>
                )}
              </MenuContent>
            </Menu>
          )}
          {shareSlot}
        </div>
      </div>
      <div className="meeting-facts">
        <span>
          <CalendarDays size={14} aria-hidden /> {formatMeetingTime(meeting.created_at, locale, timeZone)}
        </span>
        {!pending && !processing && (
          <span data-meeting-duration="">
            <Clock size={14} aria-hidden /> {formatMinutes(meeting.duration_min, locale)}
          </span>
        )}
        <span>
          <MapPin size={14} aria-hidden /> {place}
        </span>
      </div>
      {titleOpen && <TitleDialog meeting={meeting} open={titleOpen} onOpenChange={setTitleOpen} />}
      <DeleteDialog meeting={meeting} open={deleteOpen} onOpenChange={setDeleteOpen} onBusy={setDeleting} />
    </header>
  );
}
