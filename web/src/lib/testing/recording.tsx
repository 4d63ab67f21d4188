/**
 * Test support for the recording controls: a scripted native recording behind the fake shell (its state
 * changeable while a test runs, any command made to fail or to wait), mounted with the catalog, a data
 * cache and the toast service, on fake timers.
 */
import { act, type ReactNode } from 'react';
import { vi } from 'vitest';
import { dispatchNativeEvent, resetBridgeForTests } from '../../bridge';
import { AppWithToasts } from '../../root/toasts';
import { resetClientStateForTests } from '../api/client';
import { render, resetDataForTests, type Rendered } from './render';
import { installFakeShell, removeFakeShell } from './shell';

export interface NativeRecording {
  recording: boolean;
  paused: boolean;
  transcriptionId: string | null;
  activeMic: string | null;
  devices: string[];
  defaultMic: string | null;
  /** Commands that reject with this text. */
  fail: Record<string, string>;
  /** Commands that wait for this promise before they answer. */
  hold: Record<string, Promise<void>>;
}

export const native: NativeRecording = {} as NativeRecording;

export function resetNative(): void {
  Object.assign(native, {
    recording: false,
    paused: false,
    transcriptionId: 'meeting-1',
    activeMic: null,
    devices: ['Built-in Microphone (input)', 'USB Headset (INPUT)'],
    defaultMic: 'Built-in Microphone',
    fail: {},
    hold: {},
  });
}
resetNative();

function answer(cmd: string, args: Record<string, unknown>): unknown {
  switch (cmd) {
    case 'is_recording':
      return native.recording;
    case 'is_paused':
      return native.paused;
    case 'get_recording_state':
      return { is_recording: native.recording, transcription_id: native.transcriptionId, active_mic_name: native.activeMic };
    case 'start_recording':
      native.recording = true;
      native.paused = false;
      return null;
    case 'stop_recording':
    case 'discard_recording':
    case 'reset_recording_state':
      native.recording = false;
      native.paused = false;
      return null;
    case 'pause_recording':
      native.paused = true;
      return null;
    case 'resume_recording':
      native.paused = false;
      return null;
    case 'get_mic_devices':
      return native.devices;
    case 'get_default_mic_name':
      if (native.defaultMic === null) throw 'No default input device found';
      return native.defaultMic;
    case 'switch_recording_devices': {
      const wanted = (args.args as { mic_device?: string | null }).mic_device ?? null;
      native.activeMic = wanted === null ? null : wanted.replace(/\s*\(input\)$/i, '');
      return null;
    }
    case 'get_current_api_url':
      return 'http://api.test';
    case 'get_stored_auth':
      return ['token-1', { id: 1 }];
    case 'update_overlay_visibility':
    case 'set_overlay_to_default_position':
    case 'open_microphone_settings':
      return null;
    default:
      throw `Command ${cmd} not found`;
  }
}

/** Installs the scripted shell; `calls(cmd)` answers the arguments of every call of `cmd` so far. */
export function installNativeRecording(label = 'main') {
  const shell = installFakeShell(async (cmd, args) => {
    const gate = native.hold[cmd];
    if (gate) await gate;
    if (cmd in native.fail) throw native.fail[cmd];
    return answer(cmd, args);
  }, label);
  const calls = (cmd: string) => shell.calls().filter((c) => c.cmd === cmd).map((c) => c.args);
  const commands = () => shell.calls().map((c) => c.cmd);
  return { ...shell, calls, commands };
}

/** A promise that a test resolves itself (to let a held command answer). */
export function gate(): { promise: Promise<void>; open: () => void } {
  let open = () => {};
  const promise = new Promise<void>((resolve) => {
    open = resolve;
  });
  return { promise, open };
}

/** Lets `ms` of the fake clock pass, with every promise and effect that this releases. */
export async function advance(ms = 0): Promise<void> {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

/** Delivers a native event, then lets 200 ms pass (checks are at least 100 ms apart). */
export async function emitNative(name: string, payload: unknown = null): Promise<void> {
  await act(async () => dispatchNativeEvent(name, JSON.stringify(payload)));
  await advance(200);
}

export async function mountWithToasts(ui: ReactNode): Promise<Rendered> {
  const rendered = await render(<AppWithToasts>{ui}</AppWithToasts>);
  await advance();
  return rendered;
}

/** Clicks an element inside `act`. */
export async function click(element: Element | null | undefined): Promise<void> {
  if (!element) throw new Error('nothing to click');
  await act(async () => {
    (element as HTMLElement).click();
  });
  await advance();
}

/** The ids and texts of the toasts shown in `container`'s document. */
export function shownToasts(): Array<{ id: string | null; type: string | null; text: string }> {
  return [...document.querySelectorAll('[data-toast-id]')].map((el) => ({
    id: el.getAttribute('data-toast-id'),
    type: el.getAttribute('data-toast-type'),
    text: el.querySelector('.toast-text')?.textContent ?? '',
  }));
}

export function setUpRecordingTest(): void {
  resetBridgeForTests();
  resetNative();
  resetDataForTests();
  resetClientStateForTests();
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
}

/** The same for a page that reads the service: local storage holds only a signed-in token. */
export function setUpSignedInPageTest(): void {
  setUpRecordingTest();
  window.localStorage.clear();
  window.localStorage.setItem('pexalo_auth_token', 'tok');
}

export function tearDownRecordingTest(): void {
  removeFakeShell();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
}
