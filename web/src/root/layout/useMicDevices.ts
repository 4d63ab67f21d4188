/**
 * The microphones of a running recording: the list (loaded when the recording starts and again on request),
 * the one chosen for this recording (nothing: the system default), the live level from "mic-level", and
 * the switch to another microphone. Failures are logged only: the previous list or selection stays.
 */
import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke, listen } from '../../bridge';
import { whileVisible } from '../../lib/visibility';

export const MIC_LEVEL_EVENT = 'mic-level';

/** A device name without its " (input)" ending (any case, with the blanks before it). */
export function micDisplayName(name: string | null | undefined): string {
  return (name ?? '').replace(/\s*\(input\)$/i, '');
}

/** How much of the meter icon is filled, 0 to 1: empty while paused, full from a level of 0.05. */
export function micFill(level: number, paused: boolean): number {
  if (paused || !Number.isFinite(level) || level <= 0) return 0;
  return Math.min(1, Math.sqrt(20 * level));
}

/** The meter's icon is 16 px tall. */
export const METER_ICON_PX = 16;

/** Pixel rows of the meter icon on this screen. */
function meterRows(): number {
  const ratio = typeof window === 'undefined' ? 1 : window.devicePixelRatio;
  return METER_ICON_PX * Math.max(1, Math.round(Number.isFinite(ratio) ? ratio : 1));
}

/**
 * The fill as drawn: `micFill` to the nearest whole pixel row of the icon. Levels between two rows look
 * the same, and each change the meter does draw repaints the window.
 */
export function micDrawnFill(level: number, paused: boolean): number {
  const rows = meterRows();
  return Math.round(micFill(level, paused) * rows) / rows;
}

/**
 * Levels that draw the same meter share one key, whether paused or not: a new level with the key of the
 * shown one changes nothing on screen.
 */
export function micFillKey(level: number): string {
  return micDrawnFill(level, false).toFixed(4);
}

export interface MicDevices {
  devices: string[];
  selectedMic: string | null;
  displayName: string;
  defaultMicName: string | null;
  isSwitching: boolean;
  micLevel: number;
  switchMic: (device: string | null) => Promise<void>;
  refreshDevices: () => Promise<void>;
}

export function useMicDevices(isRecording: boolean): MicDevices {
  const [devices, setDevices] = useState<string[]>([]);
  const [selectedMic, setSelectedMic] = useState<string | null>(null);
  const [defaultMicName, setDefaultMicName] = useState<string | null>(null);
  const [isSwitching, setIsSwitching] = useState(false);
  const [micLevel, setMicLevel] = useState(0);
  const switching = useRef(false);
  const refreshing = useRef(false);
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const loadDevices = useCallback(async (): Promise<string[] | null> => {
    try {
      const [list, defaultName] = await Promise.all([
        invoke<unknown>('get_mic_devices'),
        invoke<unknown>('get_default_mic_name').catch(() => null),
      ]);
      const names = Array.isArray(list) ? list.filter((d): d is string => typeof d === 'string') : [];
      if (alive.current) {
        setDevices(names);
        setDefaultMicName(typeof defaultName === 'string' && defaultName !== '' ? defaultName : null);
      }
      return names;
    } catch (error) {
      console.error('Failed to load mic devices:', error);
      return null;
    }
  }, []);

  useEffect(() => {
    if (!isRecording) return;
    let current = true;
    void (async () => {
      const names = await loadDevices();
      if (!names || !current) return;
      try {
        const state = (await invoke<{ active_mic_name?: unknown } | null>('get_recording_state')) ?? {};
        if (!current) return;
        const active = state.active_mic_name;
        if (typeof active === 'string' && active !== '') {
          setSelectedMic(names.find((name) => micDisplayName(name) === active) ?? null);
        } else {
          setSelectedMic(null);
        }
      } catch (error) {
        console.error('Failed to load recording state:', error);
      }
    })();
    return () => {
      current = false;
    };
  }, [isRecording, loadDevices]);

  const refreshDevices = useCallback(async () => {
    if (!isRecording || refreshing.current) return;
    refreshing.current = true;
    try {
      await loadDevices();
    } finally {
      refreshing.current = false;
    }
  }, [isRecording, loadDevices]);

  const switchMic = useCallback(async (device: string | null) => {
    if (switching.current) return;
    switching.current = true;
    setIsSwitching(true);
    try {
      await invoke('switch_recording_devices', { args: { mic_device: device } });
      if (alive.current) setSelectedMic(device);
    } catch (error) {
      console.error('Failed to switch microphone:', error);
    } finally {
      switching.current = false;
      if (alive.current) setIsSwitching(false);
    }
  }, []);

  // The level arrives up to 30 times a second. The meter is rendered again only when the drawn fill
  // changes. A hidden page does not follow the level at all, so the native side sends it nothing; once the
  // page is shown again the next level (at most 33 ms away) is drawn.
  useEffect(() => {
    if (!isRecording) return;
    let shownKey = micFillKey(0);
    const follow = () => {
      try {
        return listen<unknown>(MIC_LEVEL_EVENT, (payload) => {
          const level = Number(payload);
          const latest = Number.isFinite(level) ? level : 0;
          const key = micFillKey(latest);
          if (key === shownKey) return;
          shownKey = key;
          setMicLevel(latest);
        });
      } catch (error) {
        console.error('Failed to setup mic-level listener:', error);
        return () => {};
      }
    };
    const stop = whileVisible(follow);
    return () => {
      stop();
      setMicLevel(0);
    };
  }, [isRecording]);

  return {
    devices,
    selectedMic,
    displayName: micDisplayName(selectedMic),
    defaultMicName,
    isSwitching,
    micLevel,
    switchMic,
    refreshDevices,
  };
}
