/**
 * The recording-state accessor: each user keeps its own picture of the native recording state, checked at
 * mount and every 2000 ms while mounted (never two checks at once, never twice within 100 ms), and at once
 * when a recording event arrives. A change is taken over and followed by `update_overlay_visibility`.
 * Outside the shell nothing is checked.
 */
import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke, isDesktopShell, listen } from '../bridge';

export const RECORDING_POLL_MS = 2000;
const MIN_CHECK_SPACING_MS = 100;

/** Events after which the native recording state has changed: each is followed by a check. */
export const RECORDING_CHECK_EVENTS = [
  'transcription-session-started',
  'recording-finalized',
  'recording-discarded',
  'capture-failure',
] as const;
export const CAPTURE_FAILURE_RESOLVED_EVENT = 'capture-failure-resolved';

/** True when `first` is a non-empty text equal to `second`. */
export function isSameTranscription(first: unknown, second: unknown): boolean {
  return typeof first === 'string' && first.length > 0 && first === second;
}

export interface DesktopRecording {
  isRecording: boolean;
  isPaused: boolean;
  checkRecordingState: () => Promise<void>;
}

export function useDesktopRecording(): DesktopRecording {
  const [isRecording, setIsRecording] = useState(false);
  const [isPaused, setIsPaused] = useState(false);
  const current = useRef({ recording: false, paused: false });
  const inFlight = useRef(false);
  const lastStart = useRef(Number.NEGATIVE_INFINITY);
  const mounted = useRef(true);

  const checkRecordingState = useCallback(async () => {
    if (!isDesktopShell() || inFlight.current) return;
    const now = Date.now();
    if (now - lastStart.current < MIN_CHECK_SPACING_MS) return;
    inFlight.current = true;
    lastStart.current = now;
    try {
      const [recordingAnswer, pausedAnswer] = await Promise.all([
        invoke<unknown>('is_recording'),
        invoke<unknown>('is_paused'),
      ]);
      if (!mounted.current) return;
      const recording = recordingAnswer === true;
      const paused = pausedAnswer === true;
      let changed = false;
      if (recording !== current.current.recording) {
        console.log('Recording state changed, synchronizing...');
        current.current.recording = recording;
        setIsRecording(recording);
        changed = true;
      }
      if (paused !== current.current.paused) {
        console.log('Pause state changed, synchronizing...');
        current.current.paused = paused;
        setIsPaused(paused);
        changed = true;
      }
      if (changed) await invoke('update_overlay_visibility');
    } catch (error) {
      console.error('Failed to check recording state:', error);
    } finally {
      inFlight.current = false;
    }
  }, []);

  /**
   * After a resolved capture failure: unless the native side left a finalize to retry, a recording of the
   * same transcription that still runs is stuck, and its state is reset.
   */
  const verifyAfterCaptureFailure = useCallback(
    async (payload: unknown) => {
      const { cleanup, transcription_id: failedId } = (payload ?? {}) as { cleanup?: unknown; transcription_id?: unknown };
      try {
        await checkRecordingState();
        if (cleanup === 'retry_available') {
          console.log('Capture failure left a retryable finalize state - leaving it for the user to retry');
          return;
        }
        if ((await invoke<unknown>('is_recording')) !== true) return;
        const state = (await invoke<{ transcription_id?: unknown } | null>('get_recording_state')) ?? {};
        if (!isSameTranscription(failedId, state.transcription_id)) {
          console.log('A different recording session is active - skipping capture-failure reset');
          return;
        }
        console.log('Recording state still stuck after capture failure - forcing reset');
        await invoke('reset_recording_state');
        await checkRecordingState();
      } catch (error) {
        console.error('Failed to verify/reset recording state after capture failure:', error);
      }
    },
    [checkRecordingState],
  );

  useEffect(() => {
    mounted.current = true;
    if (!isDesktopShell()) return;
    void checkRecordingState();
    const timer = setInterval(() => void checkRecordingState(), RECORDING_POLL_MS);
    const unlisteners = RECORDING_CHECK_EVENTS.map((name) => listen(name, () => void checkRecordingState()));
    unlisteners.push(listen(CAPTURE_FAILURE_RESOLVED_EVENT, (payload) => void verifyAfterCaptureFailure(payload)));
    return () => {
      mounted.current = false;
      clearInterval(timer);
      for (const unlisten of unlisteners) unlisten();
    };
  }, [checkRecordingState, verifyAfterCaptureFailure]);

  return { isRecording, isPaused, checkRecordingState };
}
