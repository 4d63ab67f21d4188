/**
 * The recording-state accessor `useDesktopRecording` and the recording operations every window shares.
 *
 * Each user of the accessor keeps its own picture of the native recording state: checked at mount and
 * every 2000 ms while mounted (never two checks at once, never twice within 100 ms), at once when a
 * recording event arrives, and followed by `update_overlay_visibility` when it changed. The 2000 ms checks of
 * all the accessors of one window share one tick and one pair of native answers. In a window other
 * than the main one the periodic check rests while the window is hidden and resumes, checking at once,
 * when it is shown. While it sees a
 * recording it also watches the running meeting on the service every 5000 ms and stops the recording
 * here once the meeting was finalized elsewhere. Outside the shell nothing is checked and every operation
 * only shows the "desktop only" warning.
 *
 * The page's own transitions: start sets recording and not paused at once; pause and resume set the pause
 * value at once and revert it on failure; stop and discard set both false at once.
 */
import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { invoke, isDesktopShell, isMainWindow, listen } from '../bridge';
import { apiClient } from '../lib/api';
import { callApi, getQueryClient } from '../lib/data';
import { apiKeyOf } from '../lib/data/queryClient';
import { whileVisible } from '../lib/visibility';
import { announceMeetingsChanged } from './layout/meetingsChanged';
import { useTranslations } from './LocaleProvider';
import { normalizePath } from './routeTable';
import { useOptionalToast } from './toasts';

export const RECORDING_POLL_MS = 2000;
const MIN_CHECK_SPACING_MS = 100;
export const REMOTE_FINALIZE_WATCH_MS = 5000;
export const REMOTE_FINALIZED_TOAST_ID = 'remote-finalized';

/** Events after which the native recording state has changed: each is followed by a check. */
export const RECORDING_CHECK_EVENTS = ['transcription-session-started', 'recording-finalized', 'recording-discarded'] as const;
export const CAPTURE_FAILURE_EVENT = 'capture-failure';
export const CAPTURE_FAILURE_RESOLVED_EVENT = 'capture-failure-resolved';

/** True when `first` is a non-empty text equal to `second`. */
export function isSameTranscription(first: unknown, second: unknown): boolean {
  return typeof first === 'string' && first.length > 0 && first === second;
}

/* ----------------------------------------------------------------------------------------------------- */
/* Window-wide flags                                                                                      */
/* ----------------------------------------------------------------------------------------------------- */

/** One boolean of the window's page that components can read and follow. */
export interface WindowFlag {
  get: () => boolean;
  set: (value: boolean) => void;
  subscribe: (onChange: () => void) => () => void;
}

function createWindowFlag(): WindowFlag {
  let value = false;
  const subscribers = new Set<() => void>();
  return {
    get: () => value,
    set: (next) => {
      if (next === value) return;
      value = next;
      for (const subscriber of [...subscribers]) subscriber();
    },
    subscribe: (onChange) => {
      subscribers.add(onChange);
      return () => subscribers.delete(onChange);
    },
  };
}

/** Set while a stop that the user asked for (navigation bar, or a meeting page) runs; cleared when it fails. */
export const finalizingFlag = createWindowFlag();
/** Set while a meeting page discards the meeting that records here. */
export const discardingFlag = createWindowFlag();

export function useWindowFlag(flag: WindowFlag): boolean {
  return useSyncExternalStore(flag.subscribe, flag.get, flag.get);
}

/* ----------------------------------------------------------------------------------------------------- */
/* Operations shared by every window                                                                      */
/* ----------------------------------------------------------------------------------------------------- */

/** The recording commands a page may call; each logs its failure and passes it on. */
async function recordingCommand(command: string, failureLine: string): Promise<void> {
  try {
    await invoke(command);
  } catch (error) {
    console.error(failureLine, error);
    throw error;
  }
}

export const platformRecording = {
  start: () => recordingCommand('start_recording', 'Failed to start recording:'),
  pause: () => recordingCommand('pause_recording', 'Failed to pause recording:'),
  resume: () => recordingCommand('resume_recording', 'Failed to resume recording:'),
  discard: () => recordingCommand('discard_recording', 'Failed to discard recording:'),
};

/** Stops (finalizes) the running recording, then lets the overlay follow. */
export async function stopDesktopRecording(): Promise<void> {
  if (!isDesktopShell()) throw new Error('stopDesktopRecording is only available on desktop');
  await invoke('stop_recording');
  await invoke('update_overlay_visibility');
}

export async function discardDesktopRecording(): Promise<void> {
  if (!isDesktopShell()) throw new Error('discardDesktopRecording is only available on desktop');
  await invoke('discard_recording');
}

/** The native recording and pause answers, as the commands gave them. */
type NativeAnswers = Promise<[unknown, unknown]>;

function askNative(): NativeAnswers {
  return Promise.all([invoke<unknown>('is_recording'), invoke<unknown>('is_paused')]);
}

/**
 * The window's 2000 ms check. Every accessor of the window that follows it is handed the same tick, and
 * the first one that checks asks the native side for all of them: a window asks once per tick however
 * many of its components use the accessor. The tick runs while anything follows it.
 */
const windowTick = (() => {
  const followers = new Set<(ask: () => NativeAnswers) => void>();
  let timer: ReturnType<typeof setInterval> | undefined;
  const tick = () => {
    let answers: NativeAnswers | undefined;
    const ask = () => (answers ??= askNative());
    for (const follower of [...followers]) follower(ask);
  };
  return {
    follow(follower: (ask: () => NativeAnswers) => void): () => void {
      followers.add(follower);
      if (timer === undefined) timer = setInterval(tick, RECORDING_POLL_MS);
      return () => {
        followers.delete(follower);
        if (followers.size === 0 && timer !== undefined) {
          clearInterval(timer);
          timer = undefined;
        }
      };
    },
  };
})();

interface RecordingStateObject {
  is_recording?: unknown;
  transcription_id?: unknown;
  active_mic_name?: unknown;
}

async function readRecordingState(): Promise<RecordingStateObject> {
  return ((await invoke<RecordingStateObject | null>('get_recording_state')) ?? {}) as RecordingStateObject;
}

/** The service meeting of the running recording, or null. */
export async function runningTranscriptionId(): Promise<string | null> {
  const id = (await readRecordingState()).transcription_id;
  return typeof id === 'string' && id !== '' ? id : null;
}

/** Whether this desktop records the meeting `meetingId` now (false outside the shell or on failure). */
export async function isRecordingMeeting(meetingId: string): Promise<boolean> {
  if (!isDesktopShell()) return false;
  try {
    const state = await readRecordingState();
    return state.is_recording === true && isSameTranscription(state.transcription_id, meetingId);
  } catch {
    return false;
  }
}

/** Whether a key names a meetings collection (a list key beginning with "meetings"). */
function isMeetingsListKey(key: unknown): boolean {
  return Array.isArray(key) && key[0] === 'meetings';
}

/** Refetches every cached meetings list, then tells the pages that meetings changed. */
export async function refreshMeetings(): Promise<void> {
  try {
    await getQueryClient().refetchQueries({ predicate: (query) => isMeetingsListKey(apiKeyOf(query)) });
  } catch (error) {
    console.error('Failed to refresh meetings:', error);
  }
  announceMeetingsChanged();
}

/** True for the meeting page's route, with or without its trailing slash. */
export function isMeetingDetailPath(pathname: string): boolean {
  return normalizePath(pathname) === '/meetings/detail';
}

/* ----------------------------------------------------------------------------------------------------- */
/* The accessor                                                                                           */
/* ----------------------------------------------------------------------------------------------------- */

export interface DesktopRecording {
  isRecording: boolean;
  isPaused: boolean;
  startRecording: () => Promise<void>;
  stopRecording: () => Promise<void>;
  pauseRecording: () => Promise<void>;
  resumeRecording: () => Promise<void>;
  discardRecording: () => Promise<void>;
  checkRecordingState: () => Promise<void>;
}

export function useDesktopRecording(): DesktopRecording {
  const [isRecording, setIsRecording] = useState(false);
  const [isPaused, setIsPaused] = useState(false);
  const current = useRef({ recording: false, paused: false });
  const inFlight = useRef(false);
  const lastStart = useRef(Number.NEGATIVE_INFINITY);
  const mounted = useRef(true);
  const toast = useOptionalToast();
  const te = useTranslations('errors');
  const tm = useTranslations('main');

  const setRecording = useCallback((value: boolean) => {
    current.current.recording = value;
    if (mounted.current) setIsRecording(value);
  }, []);
  const setPaused = useCallback((value: boolean) => {
    current.current.paused = value;
    if (mounted.current) setIsPaused(value);
  }, []);

  const desktopOnly = useCallback(() => {
    toast?.showWarning(te('recording_error'), te('desktop_only_feature'));
  }, [toast, te]);

  const check = useCallback(async (ask: () => NativeAnswers) => {
    if (!isDesktopShell() || inFlight.current) return;
    const now = Date.now();
    if (now - lastStart.current < MIN_CHECK_SPACING_MS) return;
    inFlight.current = true;
    lastStart.current = now;
    try {
      const [recordingAnswer, pausedAnswer] = await ask();
      if (!mounted.current) return;
      const recording = recordingAnswer === true;
      const paused = pausedAnswer === true;
      let changed = false;
      if (recording !== current.current.recording) {
        console.log('Recording state changed, synchronizing...');
        setRecording(recording);
        changed = true;
      }
      if (!recording) finalizingFlag.set(false);
      if (paused !== current.current.paused) {
        console.log('Pause state changed, synchronizing...');
        setPaused(paused);
        changed = true;
      }
      if (changed) await invoke('update_overlay_visibility');
    } catch (error) {
      console.error('Failed to check recording state:', error);
    } finally {
      inFlight.current = false;
    }
  }, [setRecording, setPaused]);
  const checkRecordingState = useCallback(() => check(askNative), [check]);

  const startRecording = useCallback(async () => {
    if (!isDesktopShell()) return desktopOnly();
    console.log('Starting recording...');
    try {
      await platformRecording.start();
    } catch (error) {
      console.error('Failed to start recording:', error);
      // A start that failed while the native side records anyway leaves a recording nobody asked for.
      try {
        if ((await invoke<unknown>('is_recording')) === true) {
          console.log('Backend recording state is stuck, calling discard to clean up...');
          await invoke('discard_recording');
        }
      } catch (cleanupError) {
        console.error('Failed to cleanup backend state:', cleanupError);
      }
      setRecording(false);
      setPaused(false);
      throw error;
    }
    setRecording(true);
    setPaused(false);
    // The recording runs: placing and showing the overlay is best effort and never undoes it.
    try {
      await invoke('set_overlay_to_default_position');
      await invoke('update_overlay_visibility');
    } catch (error) {
      console.error('Failed to show the recording overlay:', error);
    }
    console.log('Recording started successfully');
  }, [desktopOnly, setRecording, setPaused]);

  const stopRecording = useCallback(async () => {
    if (!isDesktopShell()) return desktopOnly();
    console.log('Stopping recording...');
    try {
      await stopDesktopRecording();
      console.log('Recording stopped successfully');
    } catch (error) {
      console.error('Failed to stop recording:', error);
      throw error;
    } finally {
      // A failed stop is corrected by the next check when the native recording still runs.
      setRecording(false);
      setPaused(false);
    }
  }, [desktopOnly, setRecording, setPaused]);

  const pauseRecording = useCallback(async () => {
    if (!isDesktopShell()) return desktopOnly();
    console.log('Pausing...');
    try {
      await platformRecording.pause();
      setPaused(true);
      await invoke('update_overlay_visibility');
    } catch (error) {
      console.error('Failed to pause:', error);
      setPaused(false);
      throw error;
    }
  }, [desktopOnly, setPaused]);

  const resumeRecording = useCallback(async () => {
    if (!isDesktopShell()) return desktopOnly();
    console.log('Resuming...');
    try {
      await platformRecording.resume();
      setPaused(false);
      await invoke('update_overlay_visibility');
    } catch (error) {
      console.error('Failed to resume:', error);
      setPaused(true);
      throw error;
    }
  }, [desktopOnly, setPaused]);

  const discardRecording = useCallback(async () => {
    if (!isDesktopShell()) return desktopOnly();
    console.log('Discarding recording...');
    let keptId: string | null = null;
    try {
      keptId = await runningTranscriptionId();
    } catch (error) {
      // The discard still runs: only the return from the discarded meeting's page needs the id.
      console.error('Failed to load recording state:', error);
    }
    try {
      await platformRecording.discard();
      setRecording(false);
      setPaused(false);
      await invoke('update_overlay_visibility');
    } catch (error) {
      console.error('Failed to discard recording:', error);
      throw error;
    }
    const id = new URLSearchParams(window.location.search).get('id');
    if (keptId !== null && isMeetingDetailPath(window.location.pathname) && id === keptId) window.history.back();
  }, [desktopOnly, setRecording, setPaused]);

  /**
   * After a resolved capture failure: unless the native side left a finalize to retry, a recording of the
   * same transcription that still runs is stuck, and its state is reset.
   */
  const verifyAfterCaptureFailure = useCallback(
    async (payload: unknown) => {
      const { cleanup, transcription_id: failedId } = (payload ?? {}) as { cleanup?: unknown; transcription_id?: unknown };
      try {
        void refreshMeetings();
        await checkRecordingState();
        if (cleanup === 'retry_available') {
          console.log('Capture failure left a retryable finalize state - leaving it for the user to retry');
          return;
        }
        if ((await invoke<unknown>('is_recording')) !== true) return;
        const state = await readRecordingState();
        if (!isSameTranscription(failedId, state.transcription_id)) {
          console.log('A different recording session is active - skipping capture-failure reset');
          return;
        }
        console.log('Recording state still stuck after capture failure - forcing reset');
        await invoke('reset_recording_state');
        lastStart.current = Number.NEGATIVE_INFINITY;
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
    // A hidden window other than the main one shows nothing of this state, so its periodic check rests
    // until the window is shown again, which checks at once. The main window keeps checking while it is
    // hidden (it keeps the overlay in step while it sits in the tray); recording events reach every window.
    const follow = () => windowTick.follow((ask) => void check(ask));
    const stopPolling = isMainWindow()
      ? follow()
      : whileVisible((shown) => {
          if (shown) void checkRecordingState();
          return follow();
        });
    const unlisteners = RECORDING_CHECK_EVENTS.map((name) =>
      listen(name, () => {
        void refreshMeetings().then(() => checkRecordingState());
      }),
    );
    unlisteners.push(listen(CAPTURE_FAILURE_EVENT, () => void checkRecordingState()));
    unlisteners.push(listen(CAPTURE_FAILURE_RESOLVED_EVENT, (payload) => void verifyAfterCaptureFailure(payload)));
    return () => {
      mounted.current = false;
      stopPolling();
      for (const unlisten of unlisteners) unlisten();
    };
  }, [check, checkRecordingState, verifyAfterCaptureFailure]);

  // The remote-finalize watch: the stop always goes through the accessor's current `stopRecording`.
  const stopRef = useRef(stopRecording);
  stopRef.current = stopRecording;
  const remoteToast = useRef<() => void>(() => {});
  remoteToast.current = () => {
    if (isMainWindow()) toast?.showSuccess(tm('finalized_successfully'), tm('remote_finalized_message'), { id: REMOTE_FINALIZED_TOAST_ID });
  };
  useEffect(() => {
    if (!isRecording || !isDesktopShell()) return;
    let active = true;
    let stopping = false;
    const tick = async () => {
      if (stopping) return;
      let id: string | null;
      try {
        id = await runningTranscriptionId();
      } catch {
        return;
      }
      if (!id || !active) return;
      let status: unknown;
      try {
        status = ((await callApi(() => apiClient.meetings.meetingsStatusRetrieve(id))) as { audio_file_transcription_status?: unknown })
          ?.audio_file_transcription_status;
      } catch {
        return; // tried again at the next tick
      }
      if (!active || stopping || status === 'pending') return;
      stopping = true;
      try {
        await stopRef.current();
        remoteToast.current();
      } catch (error) {
        console.error('Failed to stop recording after remote finalize:', error);
      } finally {
        stopping = false;
      }
    };
    const timer = setInterval(() => void tick(), REMOTE_FINALIZE_WATCH_MS);
    return () => {
      active = false;
      stopping = false;
      clearInterval(timer);
    };
  }, [isRecording]);

  return {
    isRecording,
    isPaused,
    startRecording,
    stopRecording,
    pauseRecording,
    resumeRecording,
    discardRecording,
    checkRecordingState,
  };
}
