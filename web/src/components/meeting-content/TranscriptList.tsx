/**
 * A meeting's transcript: one row per segment with its speaker, its time and its text. The meeting page
 * makes the speaker a button that edits it and the time a button that seeks the audio; the shared page
 * shows both as text. Each row is registered under its `elapsed_time`, so a summary time stamp can bring
 * it into view.
 */
import { Pencil } from '../icons';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslations } from '../../root/LocaleProvider';
import { segmentSpeakerId, segmentText, speakerName, type Speaker, type TranscriptSegment } from './transcriptModel';
import './meetingContent.css';

export const SEGMENT_TINT_MS = 3000;

/** Rows by time stamp, and the one tinted after a jump from the summary. */
export function useSegmentFocus() {
  const rows = useRef(new Map<string, HTMLElement>());
  const [tinted, setTinted] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const register = useCallback((elapsed: string, element: HTMLElement | null) => {
    if (element) rows.current.set(elapsed, element);
    else rows.current.delete(elapsed);
  }, []);
  const focus = useCallback((stamp: string) => {
    const row = rows.current.get(stamp);
    if (!row) return;
    row.scrollIntoView?.({ behavior: 'smooth', block: 'center' });
    setTinted(stamp);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setTinted(null), SEGMENT_TINT_MS);
  }, []);
  return { register, focus, tinted };
}

export interface TranscriptListProps {
  segments: readonly TranscriptSegment[];
  speakers: readonly Speaker[];
  register: (elapsed: string, element: HTMLElement | null) => void;
  tinted: string | null;
  /** The segment being played (scrolled into view whenever it changes). */
  activeIndex?: number;
  /** Editing: the speaker becomes a button (disabled for a segment without a speaker id). */
  onEditSpeaker?: (segment: TranscriptSegment) => void;
  /** Seeking: the time becomes a button. */
  onSeek?: (segment: TranscriptSegment) => void;
}

export function TranscriptList({ segments, speakers, register, tinted, activeIndex = -1, onEditSpeaker, onSeek }: TranscriptListProps) {
  const t = useTranslations('meeting');
  const texts = { prefix: t('detail.transcript.speaker_prefix'), unknown: t('detail.transcript.unknown_speaker') };
  const active = useRef<HTMLElement | null>(null);
  useEffect(() => {
    if (activeIndex >= 0) active.current?.scrollIntoView?.({ behavior: 'smooth', block: 'nearest' });
  }, [activeIndex]);

  return (
    <ol className="transcript-list" data-transcript="">
      {segments.map((segment, i) => {
        const elapsed = segment.elapsed_time ?? '';
        const name = speakerName(segment, speakers, texts);
        const hasSpeakerId = segment.speaker_id !== undefined && segment.speaker_id !== null && segment.speaker_id !== '';
        return (
          <li
            key={String(segment.id ?? i)}
            className="transcript-segment"
            data-segment={elapsed}
            data-active={i === activeIndex ? '' : undefined}
            data-tinted={tinted !== null && tinted === elapsed ? '' : undefined}
            ref={(el) => {
              register(elapsed, el);
              if (i === activeIndex) active.current = el;
            }}
          >
            <div className="transcript-segment-head">
              {onEditSpeaker ? (
                <button
                  type="button"
                  className="transcript-speaker is-editable"
                  disabled={!hasSpeakerId}
                  onClick={() => onEditSpeaker(segment)}
                  data-speaker={String(segmentSpeakerId(segment) ?? '')}
                >
                  {name}
                  {hasSpeakerId && <Pencil size={12} aria-hidden />}
                </button>
              ) : (
                <span className="transcript-speaker">{name}</span>
              )}
              {onSeek ? (
                <button
                  type="button"
                  className="transcript-time is-seekable"
                  aria-label={t('detail.audio_player.seek_to', { time: elapsed })}
                  onClick={() => onSeek(segment)}
                  data-seek={elapsed}
                >
                  {elapsed}
                </button>
              ) : (
                <span className="transcript-time">{elapsed}</span>
              )}
            </div>
            <p className="transcript-text">{segmentText(segment)}</p>
          </li>
        );
      })}
    </ol>
  );
}
