/**
 * The version gate's state: the page's minimum-version check (once per page load, at most 7000 ms) with
 * the "version-unsupported" event, the gate's recording flag, and the mode the gate draws.
 */
import { useEffect, useState } from 'react';
import { invoke, isDesktopShell, listen } from '../bridge';
import { takeEarlyVersionCheck } from './startupCalls';

export const VERSION_CHECK_TIMEOUT_MS = 7000;
export const VERSION_UNSUPPORTED_EVENT = 'version-unsupported';

export interface VersionCheckState {
  requiresUpdate: boolean;
  isChecking: boolean;
  minVersion: string | null;
}

interface VersionCheckResponse {
  supported?: unknown;
  min_version?: unknown;
}

/** Races a promise against a timer that rejects with `message`; the timer is cleared either way. */
export function withTimeout<T>(promise: Promise<T>, ms: number, message: string): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(message)), ms);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

export function useVersionCheck(): VersionCheckState {
  const [state, setState] = useState<VersionCheckState>(() => ({
    requiresUpdate: false,
    isChecking: isDesktopShell(),
    minVersion: null,
  }));

  useEffect(() => {
    if (!isDesktopShell()) return;
    let active = true;
    // The page's entry may already have sent the check.
    const check = takeEarlyVersionCheck<VersionCheckResponse>() ?? invoke<VersionCheckResponse>('check_min_version');
    withTimeout(check, VERSION_CHECK_TIMEOUT_MS, 'Version check timed out')
      .then((answer) => {
        if (!active) return;
        setState({
          requiresUpdate: answer?.supported === false,
          minVersion: typeof answer?.min_version === 'string' ? answer.min_version : null,
          isChecking: false,
        });
      })
      .catch((error: unknown) => {
        console.error('[ForceUpdate] Version check failed:', error);
        if (active) setState({ requiresUpdate: false, minVersion: null, isChecking: false });
      });
    let unlisten: (() => void) | undefined;
    try {
      unlisten = listen<unknown>(VERSION_UNSUPPORTED_EVENT, (payload) => {
        if (!active) return;
        setState({ requiresUpdate: true, minVersion: typeof payload === 'string' ? payload : null, isChecking: false });
      });
    } catch (error) {
      console.error('[ForceUpdate] Failed to register event listener:', error);
    }
    return () => {
      active = false;
      unlisten?.();
    };
  }, []);

  return state;
}

const RECORDING_FLAG_EVENTS = [
  'recording-finalized',
  'recording-discarded',
  VERSION_UNSUPPORTED_EVENT,
  'main-window-shown',
] as const;

/** The gate's recording flag: null until the first answer inside the shell, false outside it. */
export function useIsRecording(): boolean | null {
  const [recording, setRecording] = useState<boolean | null>(() => (isDesktopShell() ? null : false));

  useEffect(() => {
    if (!isDesktopShell()) return;
    let active = true;
    const ask = () => {
      invoke<unknown>('is_recording')
        .then((answer) => {
          if (active) setRecording(answer === true);
        })
        .catch((error: unknown) => {
          console.error('[useIsRecording] is_recording check failed:', error);
          if (active) setRecording(false);
        });
    };
    ask();
    const unlisteners: Array<() => void> = [];
    try {
      for (const name of RECORDING_FLAG_EVENTS) unlisteners.push(listen(name, ask));
    } catch (error) {
      console.error('[useIsRecording] Failed to register listeners:', error);
    }
    return () => {
      active = false;
      for (const unlisten of unlisteners) unlisten();
    };
  }, []);

  return recording;
}

export type ForceUpdateMode = 'app' | 'dialog' | 'banner';

/** What the gate draws: only the main window can show the dialog (nothing records) or the banner. */
export function forceUpdateMode(requiresUpdate: boolean, isRecording: boolean | null, isMainWindow: boolean): ForceUpdateMode {
  if (!isMainWindow || !requiresUpdate) return 'app';
  if (isRecording === false) return 'dialog';
  if (isRecording === true) return 'banner';
  return 'app';
}
