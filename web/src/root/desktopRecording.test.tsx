import { act } from 'react';
import { createRoot, type Root as ReactRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { dispatchNativeEvent, resetBridgeForTests } from '../bridge';
import { installFakeShell, removeFakeShell } from '../lib/testing/shell';
import { useDesktopRecording } from './desktopRecording';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLDivElement;
let root: ReactRoot | undefined;

function Probe() {
  const { isRecording, isPaused } = useDesktopRecording();
  return <div data-recording={String(isRecording)} data-paused={String(isPaused)} />;
}

/** The native answers, changeable while the test runs. */
const native = {
  recording: false,
  paused: false,
  transcriptionId: 'meeting-1' as string | null,
};

async function mount() {
  const shell = installFakeShell((cmd) => {
    switch (cmd) {
      case 'is_recording':
        return native.recording;
      case 'is_paused':
        return native.paused;
      case 'get_recording_state':
        return { is_recording: native.recording, transcription_id: native.transcriptionId };
      case 'reset_recording_state':
        native.recording = false;
        native.paused = false;
        return null;
      case 'update_overlay_visibility':
        return null;
      default:
        throw `Command ${cmd} not found`;
    }
  });
  await act(async () => {
    root = createRoot(container);
    root.render(<Probe />);
  });
  await settle();
  const count = (cmd: string) => shell.calls().filter((c) => c.cmd === cmd).length;
  return { count };
}

async function settle(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

const shown = () => {
  const el = container.firstElementChild!;
  return [el.getAttribute('data-recording'), el.getAttribute('data-paused')];
};

/** Delivers a native event and lets 200 ms pass (checks are at least 100 ms apart). */
async function emitNative(name: string, payload: unknown = null) {
  await act(async () => dispatchNativeEvent(name, JSON.stringify(payload)));
  await settle(200);
}

beforeEach(() => {
  resetBridgeForTests();
  Object.assign(native, { recording: false, paused: false, transcriptionId: 'meeting-1' });
  container = document.createElement('div');
  document.body.appendChild(container);
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(async () => {
  await act(async () => root?.unmount());
  root = undefined;
  container.remove();
  removeFakeShell();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('useDesktopRecording', () => {
  it('follows the native state every 2000 ms and tells the overlay only about changes', async () => {
    const { count } = await mount();
    expect(count('is_recording')).toBe(1);
    expect(shown()).toEqual(['false', 'false']);
    native.recording = true;
    await settle(1999);
    expect(shown()).toEqual(['false', 'false']);
    await settle(1);
    expect(shown()).toEqual(['true', 'false']);
    expect(count('update_overlay_visibility')).toBe(1);
    native.paused = true;
    await settle(2000);
    expect(shown()).toEqual(['true', 'true']);
    await settle(2000);
    expect(count('update_overlay_visibility')).toBe(2);
    expect(count('is_paused')).toBe(4);
  });

  it('checks at once when a recording event arrives, and no longer once unmounted', async () => {
    const { count } = await mount();
    await settle(500);
    native.recording = true;
    await emitNative('transcription-session-started');
    expect(shown()).toEqual(['true', 'false']);
    native.recording = false;
    await emitNative('recording-finalized');
    expect(shown()).toEqual(['false', 'false']);
    const checks = count('is_recording');
    await act(async () => root?.unmount());
    root = undefined;
    await emitNative('recording-discarded');
    expect(count('is_recording')).toBe(checks);
  });

  it.each([
    ['a retryable finalize is left alone', { cleanup: 'retry_available', transcription_id: 'meeting-1' }, 'meeting-1', false],
    ['another session is left alone', { cleanup: 'discarded', transcription_id: 'meeting-0' }, 'meeting-1', false],
    ['an empty id never matches', { cleanup: 'discarded', transcription_id: '' }, '', false],
    ['the same session still recording is reset', { cleanup: 'discarded', transcription_id: 'meeting-1' }, 'meeting-1', true],
  ])('after a resolved capture failure: %s', async (_name, payload, currentId, reset) => {
    native.recording = true;
    native.transcriptionId = currentId;
    const { count } = await mount();
    await settle(500);
    await emitNative('capture-failure-resolved', payload);
    expect(count('reset_recording_state')).toBe(reset ? 1 : 0);
    await settle(2000);
    expect(shown()).toEqual(reset ? ['false', 'false'] : ['true', 'false']);
  });
});
