/**
 * The transcript tab: the segments with their speakers (editable) and times (seek buttons while audio is
 * available), the mini player above them, and the speaker dialog.
 */
import { useState } from 'react';
import { Dialog } from '../../../components/dialog/Dialog';
import { Pause, Play } from '../../../components/icons';
import { TranscriptList } from '../../../components/meeting-content/TranscriptList';
import {
  activeSegmentIndex,
  elapsedToSeconds,
  formatPlayerTime,
  segmentSpeakerId,
  speakerName,
  type TranscriptSegment,
} from '../../../components/meeting-content/transcriptModel';
import { Switch } from '../../../components/switch/Switch';
import { apiClient } from '../../../lib/api';
import { callApi, invalidateApiData } from '../../../lib/data';
import { useTranslations } from '../../../root/LocaleProvider';
import type { MeetingDetail } from './detailModel';
import { PendingView } from './PendingView';
import type { MeetingAudio } from './useMeetingAudio';

export const SPEAKER_NAME_MAX_LENGTH = 50;

export function MiniPlayer({ audio }: { audio: MeetingAudio }) {
  const t = useTranslations('meeting');
  const { state } = audio;
  const percent = state.duration > 0 && Number.isFinite(state.duration) ? Math.min(100, (state.position / state.duration) * 100) : 0;
  if (state.failed) {
    return (
      <div className="mini-player is-failed" data-audio-player="failed" role="alert">
        {t('detail.audio_player.error')}
      </div>
    );
  }
  return (
    <div className="mini-player" data-audio-player="">
      <button
        type="button"
        className="mini-player-toggle"
        disabled={state.loading}
        aria-label={state.playing ? t('detail.audio_player.pause') : t('detail.audio_player.play')}
        onClick={state.playing ? audio.pause : audio.play}
        data-play-toggle={state.playing ? 'pause' : 'play'}
      >
        {state.playing ? <Pause size={16} aria-hidden /> : <Play size={16} aria-hidden />}
      </button>
      <div
        className="mini-player-bar"
        role="progressbar"
        aria-label={t('detail.audio_player.progress')}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={Math.round(percent)}
        onClick={(e) => {
          if (!(state.duration > 0) || !Number.isFinite(state.duration)) return;
          const box = e.currentTarget.getBoundingClientRect();
          const fraction = box.width > 0 ? Math.min(1, Math.max(0, (e.clientX - box.left) / box.width)) : 0;
          audio.seek(fraction * state.duration);
        }}
      >
        <span className="mini-player-fill" style={{ width: `${percent}%` }} />
      </div>
      <span className="mini-player-time" data-audio-time="">
        {formatPlayerTime(state.position)} / {formatPlayerTime(state.duration)}
      </span>
    </div>
  );
}

/** What a speaker change sends: nothing for an unchanged name, else the requests in order. */
export type SpeakerChange =
  | { kind: 'invalid' }
  | { kind: 'unchanged' }
  | { kind: 'rename'; speakerId: string | number; name: string }
  | { kind: 'reassign'; segmentId: string | number | undefined; name: string };

export function speakerChange(input: string, current: string, applyToAll: boolean, segment: TranscriptSegment): SpeakerChange {
  const name = input.trim();
  if (name === '') return { kind: 'invalid' };
  if (name === current) return { kind: 'unchanged' };
  const speakerId = segmentSpeakerId(segment);
  if (applyToAll && speakerId !== null) return { kind: 'rename', speakerId, name };
  return { kind: 'reassign', segmentId: segment.id, name };
}

function SpeakerDialog({ meeting, segment, onClose }: { meeting: MeetingDetail; segment: TranscriptSegment; onClose: () => void }) {
  const t = useTranslations('meeting');
  const current = speakerName(segment, meeting.speakers ?? [], { prefix: t('detail.transcript.speaker_prefix'), unknown: t('detail.transcript.unknown_speaker') });
  const [name, setName] = useState(current);
  const [applyToAll, setApplyToAll] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);

  const save = async () => {
    const change = speakerChange(name, current, applyToAll, segment);
    if (change.kind === 'invalid') return setError(t('edit_speaker.speaker_name_required'));
    if (change.kind === 'unchanged') return onClose();
    setSaving(true);
    setError(null);
    try {
      if (change.kind === 'rename') {
        await callApi(() => apiClient.meetings.meetingsUpdateSpeakerPartialUpdate(meeting.id, { speaker_id: change.speakerId, name: change.name }));
      } else {
        const created = (await callApi(() => apiClient.meetings.meetingsCreateSpeakerCreate(meeting.id, { name: change.name }))) as { id?: unknown };
        await callApi(() => apiClient.meetings.meetingsUpdateSegmentPartialUpdate(meeting.id, { id: change.segmentId, speaker_id: created.id }));
      }
      await invalidateApiData(`/api/meetings/${meeting.id}`);
      onClose();
    } catch (e) {
      console.error('[MeetingTranscript] changing the speaker failed:', e);
      setError(t('edit_speaker.update_error'));
      setSaving(false);
    }
  };

  return (
    <Dialog
      open
      onOpenChange={(open) => !open && !saving && onClose()}
      title={t('edit_speaker.title')}
      description={t('edit_speaker.description')}
      data-speaker-dialog=""
      actions={
        <>
          <button type="button" className="btn btn-outline" disabled={saving} onClick={onClose}>
            {t('edit_speaker.cancel')}
          </button>
          <button type="submit" form="speaker-form" className="btn btn-primary" disabled={saving}>
            {t('edit_speaker.save')}
          </button>
        </>
      }
    >
      <form
        id="speaker-form"
        className="dialog-form"
        onSubmit={(e) => {
          e.preventDefault();
          void save();
        }}
      >
        <label className="field-label" htmlFor="speaker-name-input">
          {t('edit_speaker.speaker_name')}
        </label>
        <input
          id="speaker-name-input"
          className="text-input"
          value={name}
          maxLength={SPEAKER_NAME_MAX_LENGTH}
          autoFocus
          onChange={(e) => {
            setName(e.target.value);
            setError(null);
          }}
        />
        <label className="switch-row">
          <Switch checked={applyToAll} onCheckedChange={setApplyToAll} aria-label={t('edit_speaker.apply_to_all')} />
          <span>{t('edit_speaker.apply_to_all')}</span>
        </label>
        {error && (
          <p className="field-error" role="alert">
            {error}
          </p>
        )}
      </form>
    </Dialog>
  );
}

export interface TranscriptTabProps {
  meeting: MeetingDetail;
  isOwner: boolean;
  audio: MeetingAudio | null;
  focus: { register: (elapsed: string, el: HTMLElement | null) => void; tinted: string | null };
}

export function TranscriptTab({ meeting, isOwner, audio, focus }: TranscriptTabProps) {
  const t = useTranslations('meeting');
  const [editing, setEditing] = useState<TranscriptSegment | null>(null);
  const segments = meeting.transcript ?? [];
  if (segments.length === 0) {
    if (meeting.meeting_status === 'pending') return <PendingView meeting={meeting} isOwner={isOwner} message={t('detail.transcript.in_progress')} />;
    if (meeting.meeting_status === 'processing') return <PendingView meeting={meeting} isOwner={isOwner} message={t('detail.transcript.processing')} />;
    return <p className="meeting-empty">{t('detail.transcript.no_transcript')}</p>;
  }
  const active = audio && audio.state.playing ? activeSegmentIndex(segments, audio.state.position) : -1;
  return (
    <div className="transcript-tab" data-tab-panel="transcript">
      {audio && <MiniPlayer audio={audio} />}
      <TranscriptList
        segments={segments}
        speakers={meeting.speakers ?? []}
        register={focus.register}
        tinted={focus.tinted}
        activeIndex={active}
        onEditSpeaker={setEditing}
        onSeek={audio ? (segment) => audio.seek(elapsedToSeconds(segment.elapsed_time), true) : undefined}
      />
      {editing && <SpeakerDialog meeting={meeting} segment={editing} onClose={() => setEditing(null)} />}
    </div>
  );
}
