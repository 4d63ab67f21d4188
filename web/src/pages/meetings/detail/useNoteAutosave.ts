/**
 * Saving the personal note: an edit is sent 1000 ms after the last one (a new edit restarts the wait),
 * the switch is sent at once with the latest content, and a waiting save goes out at once when the page
 * is hidden, before it unloads and when the notes tab unmounts. Saves are numbered: an answer to an
 * older save than the latest one sent changes nothing on the page.
 */
import { useCallback, useEffect, useRef, useState } from 'react';
import { apiClient } from '../../../lib/api';
import { callApi, invalidateApiData, setApiData } from '../../../lib/data';

export const NOTE_SAVE_DELAY_MS = 1000;

export type NoteBlocks = unknown[];

export interface PersonalNote {
  content?: NoteBlocks | null;
  include_in_summary?: boolean;
}

export type SaveStatus = 'idle' | 'saving' | 'saved' | 'error';

export const noteKey = (meetingId: string) => `/api/meetings/${meetingId}/personal-notes/me`;

export function useNoteAutosave(meetingId: string, initial: PersonalNote, onError: (error: unknown) => void) {
  const [status, setStatus] = useState<SaveStatus>('idle');
  const [include, setIncludeShown] = useState(initial.include_in_summary === true);
  const latest = useRef<{ content: NoteBlocks; include: boolean }>({
    content: Array.isArray(initial.content) ? initial.content : [],
    include: initial.include_in_summary === true,
  });
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const sent = useRef(0);
  const mounted = useRef(true);
  const onErrorRef = useRef(onError);
  onErrorRef.current = onError;

  const save = useCallback(async () => {
    if (timer.current !== null) {
      clearTimeout(timer.current);
      timer.current = null;
    }
    const number = ++sent.current;
    const body = { content: latest.current.content, include_in_summary: latest.current.include };
    if (mounted.current) setStatus('saving');
    try {
      const answer = await callApi(() => apiClient.meetings.meetingsPersonalNotesMePartialUpdate(meetingId, body));
      if (number !== sent.current) return;
      setApiData(noteKey(meetingId), answer);
      void invalidateApiData(`/api/meetings/${meetingId}`);
      if (mounted.current) setStatus('saved');
    } catch (error) {
      if (number !== sent.current) return;
      console.error('[PersonalNotes] saving failed:', error);
      if (mounted.current) {
        setStatus('error');
        onErrorRef.current(error);
      }
    }
  }, [meetingId]);

  /** Sends a waiting save now; nothing when none waits. */
  const flush = useCallback(() => {
    if (timer.current !== null) void save();
  }, [save]);

  const edit = useCallback(
    (content: NoteBlocks) => {
      latest.current.content = content;
      if (timer.current !== null) clearTimeout(timer.current);
      timer.current = setTimeout(() => void save(), NOTE_SAVE_DELAY_MS);
    },
    [save],
  );

  const setInclude = useCallback(
    (value: boolean) => {
      latest.current.include = value;
      setIncludeShown(value);
      void save();
    },
    [save],
  );

  useEffect(() => {
    mounted.current = true;
    const onHidden = () => {
      if (document.visibilityState === 'hidden') flush();
    };
    document.addEventListener('visibilitychange', onHidden);
    window.addEventListener('beforeunload', flush);
    return () => {
      document.removeEventListener('visibilitychange', onHidden);
      window.removeEventListener('beforeunload', flush);
      flush();
      mounted.current = false;
    };
  }, [flush]);

  return { status, include, edit, setInclude, flush };
}
