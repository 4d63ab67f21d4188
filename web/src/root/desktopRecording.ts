/**
 * The recording-state accessor: each user keeps its own picture of the native recording state, checked at
 * mount and every 2000 ms while mounted (never two checks at once, never twice within 100 ms). A change
 * is taken over and followed by `update_overlay_visibility`. Outside the shell nothing is checked.
 */
import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke, isDesktopShell } from '../bridge';

export const RECORDING_POLL_MS = 2000;
const MIN_CHECK_SPACING_MS = 100;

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

  useEffect(() => {
    mounted.current = true;
    if (!isDesktopShell()) return;
    void checkRecordingState();
    const timer = setInterval(() => void checkRecordingState(), RECORDING_POLL_MS);
    return () => {
      mounted.current = false;
      clearInterval(timer);
    };
  }, [checkRecordingState]);

  return { isRecording, isPaused, checkRecordingState };
}
