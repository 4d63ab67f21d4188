import { act, useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeApi } from '../lib/testing/api';
import {
  advance,
  emitNative,
  installNativeRecording,
  mountWithToasts,
  native,
  setUpRecordingTest,
  shownToasts,
  tearDownRecordingTest,
} from '../lib/testing/recording';
import type { Rendered } from '../lib/testing/render';
import { finalizingFlag, isMeetingDetailPath, useDesktopRecording, type DesktopRecording } from './desktopRecording';
import { canFinalizeMeeting, deleteMeetingFromPage, useMeetingFinalize, type MeetingFinalize } from './meetingFinalize';

let rendered: Rendered | undefined;
let accessor: DesktopRecording;

function Probe() {
  accessor = useDesktopRecording();
  return <div data-probe="" data-recording={String(accessor.isRecording)} data-paused={String(accessor.isPaused)} />;
}

async function mount(label = 'main') {
  const shell = installNativeRecording(label);
  rendered = await mountWithToasts(<Probe />);
  return shell;
}

const shown = () => {
  const el = rendered!.container.querySelector('[data-probe]')!;
  return [el.getAttribute('data-recording'), el.getAttribute('data-paused')];
};

/** Runs an accessor operation inside act and answers its failure (undefined on success). */
async function attempt(operation: () => Promise<void>): Promise<unknown> {
  let failure: unknown;
  await act(async () => {
    await operation().catch((error: unknown) => {
      failure = error;
    });
  });
  await advance();
  return failure;
}

beforeEach(() => {
  setUpRecordingTest();
  window.history.replaceState(null, '', '/');
});

afterEach(async () => {
  await rendered?.unmount();
  rendered = undefined;
  finalizingFlag.set(false);
  tearDownRecordingTest();
});

describe('the recording state check', () => {
  it('follows the native state every 2000 ms and tells the overlay only about changes', async () => {
    const shell = await mount();
    expect(shell.calls('is_recording')).toHaveLength(1);
    expect(shown()).toEqual(['false', 'false']);
    native.recording = true;
    await advance(1999);
    expect(shown()).toEqual(['false', 'false']);
    await advance(1);
    expect(shown()).toEqual(['true', 'false']);
    expect(shell.calls('update_overlay_visibility')).toHaveLength(1);
    native.paused = true;
    await advance(2000);
    expect(shown()).toEqual(['true', 'true']);
    await advance(2000);
    expect(shell.calls('update_overlay_visibility')).toHaveLength(2);
    expect(shell.calls('is_paused')).toHaveLength(4);
  });

  it('accessors of one window share each tick: one pair of answers, each keeps its own picture', async () => {
    let second: DesktopRecording | undefined;
    function SecondProbe({ on }: { on: boolean }) {
      const recording = useDesktopRecording();
      second = on ? recording : undefined;
      return null;
    }
    const shell = installNativeRecording();
    let setBoth: (value: boolean) => void = () => {};
    function Pair() {
      const [both, set] = useState(true);
      setBoth = set;
      return (
        <>
          <Probe />
          {both && <SecondProbe on />}
        </>
      );
    }
    rendered = await mountWithToasts(<Pair />);
    expect(shell.calls('is_recording')).toHaveLength(2);
    native.recording = true;
    await advance(2000);
    expect(shell.calls('is_recording')).toHaveLength(3);
    expect(shell.calls('is_paused')).toHaveLength(3);
    expect(shown()).toEqual(['true', 'false']);
    expect(second?.isRecording).toBe(true);
    expect(shell.calls('update_overlay_visibility')).toHaveLength(2);
    await act(async () => setBoth(false));
    await advance(4000);
    expect(shell.calls('is_recording')).toHaveLength(5);
  });

  describe('while the window is hidden', () => {
    let visibility: DocumentVisibilityState = 'visible';
    const setVisibility = async (next: DocumentVisibilityState) => {
      visibility = next;
      await act(async () => {
        document.dispatchEvent(new Event('visibilitychange'));
      });
    };
    beforeEach(() => {
      visibility = 'visible';
      vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => visibility);
    });

    // [window, checks counted after 10 s hidden, once shown, 2000 ms later, after 10 s hidden again]
    it.each([
      ['main', [6, 6, 7, 12]],
      ['overlay', [1, 2, 3, 3]],
      ['notification', [1, 2, 3, 3]],
      ['ask-pexalo-panel', [1, 2, 3, 3]],
    ])('%s mounted hidden checks %j times', async (label, counts) => {
      visibility = 'hidden';
      const shell = await mount(label);
      const checks = () => shell.calls('is_recording').length;
      native.recording = true;
      await advance(10000);
      expect(checks()).toBe(counts[0]);
      await setVisibility('visible');
      await advance();
      expect(shown()).toEqual(['true', 'false']);
      expect(checks()).toBe(counts[1]);
      await advance(2000);
      expect(checks()).toBe(counts[2]);
      await setVisibility('hidden');
      native.recording = false;
      await advance(10000);
      expect(checks()).toBe(counts[3]);
      // Recording events are followed while hidden.
      await emitNative('recording-finalized');
      expect(shown()).toEqual(['false', 'false']);
    });

    it('a window hidden after its mount rests, and no longer listens once unmounted', async () => {
      const shell = await mount('notification');
      await advance(2000);
      expect(shell.calls('is_recording')).toHaveLength(2);
      await setVisibility('hidden');
      await advance(6000);
      expect(shell.calls('is_recording')).toHaveLength(2);
      await rendered!.unmount();
      rendered = undefined;
      await setVisibility('visible');
      await advance(4000);
      expect(shell.calls('is_recording')).toHaveLength(2);
    });
  });

  it('checks at once when a recording event arrives, and no longer once unmounted', async () => {
    const shell = await mount();
    await advance(500);
    native.recording = true;
    await emitNative('transcription-session-started');
    expect(shown()).toEqual(['true', 'false']);
    native.recording = false;
    await emitNative('recording-finalized');
    expect(shown()).toEqual(['false', 'false']);
    const checks = shell.calls('is_recording').length;
    await rendered!.unmount();
    rendered = undefined;
    await emitNative('recording-discarded');
    expect(shell.calls('is_recording')).toHaveLength(checks);
  });

  it('clears the window-wide finalizing flag at the first check that finds no recording', async () => {
    native.recording = true;
    await mount();
    finalizingFlag.set(true);
    await advance(2000);
    expect(finalizingFlag.get()).toBe(true);
    native.recording = false;
    await advance(2000);
    expect(finalizingFlag.get()).toBe(false);
  });

  it.each([
    ['a retryable finalize is left alone', { cleanup: 'retry_available', transcription_id: 'meeting-1' }, 'meeting-1', false],
    ['another session is left alone', { cleanup: 'discarded', transcription_id: 'meeting-0' }, 'meeting-1', false],
    ['an empty id never matches', { cleanup: 'discarded', transcription_id: '' }, '', false],
    ['the same session still recording is reset', { cleanup: 'discarded', transcription_id: 'meeting-1' }, 'meeting-1', true],
  ])('after a resolved capture failure: %s', async (_name, payload, currentId, reset) => {
    native.recording = true;
    native.transcriptionId = currentId;
    const shell = await mount();
    await advance(500);
    await emitNative('capture-failure-resolved', payload);
    expect(shell.calls('reset_recording_state')).toHaveLength(reset ? 1 : 0);
    await advance(2000);
    expect(shown()).toEqual(reset ? ['false', 'false'] : ['true', 'false']);
  });
});

describe('the recording operations', () => {
  it.each([
    ['the native side records anyway: it is discarded', true, 1],
    ['nothing records: nothing is discarded', false, 0],
  ])('a failed start, %s', async (_name, recordsAnyway, discards) => {
    const shell = await mount();
    native.fail.start_recording = 'Failed to start transcription session';
    native.recording = recordsAnyway;
    expect(await attempt(() => accessor.startRecording())).toBe('Failed to start transcription session');
    expect(shell.calls('discard_recording')).toHaveLength(discards);
    expect(native.recording).toBe(false);
    expect(shown()).toEqual(['false', 'false']);
  });

  it('a start places and shows the overlay, and an overlay failure leaves the recording running', async () => {
    const shell = await mount();
    native.fail.set_overlay_to_default_position = 'no overlay window';
    expect(await attempt(() => accessor.startRecording())).toBeUndefined();
    expect(shown()).toEqual(['true', 'false']);
    expect(shell.calls('discard_recording')).toHaveLength(0);
    expect(native.recording).toBe(true);
  });

  it.each([
    ['pause', false, 'pause_recording', ['true', 'false']],
    ['resume', true, 'resume_recording', ['true', 'true']],
  ] as const)('a failed %s reverts the pause value', async (operation, paused, command, after) => {
    native.recording = true;
    native.paused = paused;
    await mount();
    native.fail[command] = 'No recording in progress';
    const run = operation === 'pause' ? accessor.pauseRecording : accessor.resumeRecording;
    expect(await attempt(run)).toBe('No recording in progress');
    expect(shown()).toEqual(after);
  });

  it('a failed stop shows no recording at once and the next check brings a still-running one back', async () => {
    native.recording = true;
    await mount();
    native.fail.stop_recording = 'Failed to finalize: 503';
    expect(await attempt(() => accessor.stopRecording())).toBe('Failed to finalize: 503');
    expect(shown()).toEqual(['false', 'false']);
    await advance(2000);
    expect(shown()).toEqual(['true', 'false']);
  });

  it.each([
    ['the discarded meeting’s page, without a trailing slash', '/meetings/detail?id=meeting-1', true],
    ['the discarded meeting’s page, with a trailing slash', '/meetings/detail/?id=meeting-1', true],
    ['another meeting’s page', '/meetings/detail/?id=meeting-2', false],
    ['another page', '/?id=meeting-1', false],
  ])('a discard from %s goes back: %s', async (_name, address, goesBack) => {
    window.history.replaceState(null, '', address);
    const back = vi.spyOn(window.history, 'back').mockImplementation(() => {});
    native.recording = true;
    const shell = await mount();
    expect(await attempt(() => accessor.discardRecording())).toBeUndefined();
    expect(shell.calls('discard_recording')).toHaveLength(1);
    expect(shown()).toEqual(['false', 'false']);
    expect(back).toHaveBeenCalledTimes(goesBack ? 1 : 0);
  });

  it('outside the shell every operation only warns that it is a desktop feature', async () => {
    rendered = await mountWithToasts(<Probe />);
    await attempt(() => accessor.startRecording());
    await attempt(() => accessor.discardRecording());
    expect(shownToasts().map((t) => [t.type, t.text])).toEqual([
      ['warning', 'Recording Error: This feature is only available in the desktop app.'],
      ['warning', 'Recording Error: This feature is only available in the desktop app.'],
    ]);
  });
});

describe('the remote-finalize watch', () => {
  it.each([
    ['completed', 1],
    ['none', 1],
    ['failed', 1],
    ['pending', 0],
  ])('a running meeting whose status is "%s" is stopped here %i time(s) within 5 s', async (status, stops) => {
    const api = installFakeApi({ 'GET /api/meetings/meeting-1/status/': { audio_file_transcription_status: status } });
    native.recording = true;
    const shell = await mount();
    await advance(4999);
    expect(api.count('/api/meetings/meeting-1/status/')).toBe(0);
    await advance(1);
    expect(api.count('/api/meetings/meeting-1/status/')).toBe(1);
    expect(shell.calls('stop_recording')).toHaveLength(stops);
    expect(shownToasts().some((t) => t.id === 'remote-finalized')).toBe(stops === 1);
  });

  it('a failed status request or a missing meeting id is tried again at the next tick, and the watch ends with the recording', async () => {
    let fails = true;
    const api = installFakeApi({
      'GET /api/meetings/meeting-1/status/': () => (fails ? { status: 503, body: {} } : { audio_file_transcription_status: 'processing' }),
    });
    native.recording = true;
    native.transcriptionId = null;
    const shell = await mount();
    await advance(5000);
    expect(api.count('/api/meetings/meeting-1/status/')).toBe(0);
    native.transcriptionId = 'meeting-1';
    await advance(5000);
    expect(api.count('/api/meetings/meeting-1/status/')).toBe(1);
    expect(shell.calls('stop_recording')).toHaveLength(0);
    expect(shownToasts()).toEqual([]);
    fails = false;
    await advance(5000);
    expect(shell.calls('stop_recording')).toHaveLength(1);
    await advance(20000);
    expect(api.count('/api/meetings/meeting-1/status/')).toBe(2);
  });
});

describe('finalizing and deleting from a meeting page', () => {
  let finalize: MeetingFinalize;
  function FinalizeProbe({ source, status }: { source: string; status: string }) {
    finalize = useMeetingFinalize('meeting-1', source, status);
    return null;
  }

  it.each([
    ['desktop_recording', 'pending', true],
    ['desktop_recording', 'processing', false],
    ['upload', 'pending', false],
  ])('a %s meeting with status %s can be finalized: %s', (source, status, expected) => {
    expect(canFinalizeMeeting(source, status)).toBe(expected);
  });

  it('a meeting that records here is stopped natively and nothing goes to the service', async () => {
    const api = installFakeApi({});
    native.recording = true;
    const shell = installNativeRecording();
    rendered = await mountWithToasts(<FinalizeProbe source="desktop_recording" status="pending" />);
    await attempt(() => finalize.finalizeMeeting());
    expect(shell.calls('stop_recording')).toHaveLength(1);
    expect(api.requests).toHaveLength(0);
  });

  it('a meeting recording elsewhere is processed once through the service; a failure can be retried', async () => {
    let answer: unknown = { status: 500, body: {} };
    const api = installFakeApi({ 'PATCH /api/meetings/meeting-1/process-audio/': () => answer });
    native.transcriptionId = 'meeting-9';
    native.recording = true;
    const shell = installNativeRecording();
    rendered = await mountWithToasts(<FinalizeProbe source="desktop_recording" status="pending" />);
    expect(await attempt(() => finalize.finalizeMeeting())).toBeDefined();
    expect(finalize.isFinalizing).toBe(false);
    answer = { meeting_status: 'processing' };
    await act(async () => {
      void finalize.finalizeMeeting();
      void finalize.finalizeMeeting();
    });
    await advance();
    expect(api.count('/api/meetings/meeting-1/process-audio/')).toBe(2);
    expect(shell.calls('stop_recording')).toHaveLength(0);
    expect(finalize.isFinalizing).toBe(true);
  });

  it.each([
    ['records here: discarded, no DELETE', 'meeting-1', 1, 0],
    ['records elsewhere: deleted through the service', 'meeting-9', 0, 1],
  ])('deleting a meeting that %s', async (_name, runningId, discards, deletes) => {
    const api = installFakeApi({ 'DELETE /api/meetings/meeting-1/': { status: 204 } });
    native.recording = true;
    native.transcriptionId = runningId;
    const shell = installNativeRecording();
    await deleteMeetingFromPage('meeting-1');
    expect(shell.calls('discard_recording')).toHaveLength(discards);
    expect(api.count('/api/meetings/meeting-1/')).toBe(deletes);
  });

  it.each([
    ['/meetings/detail', true],
    ['/meetings/detail/', true],
    ['/meetings/detail/index.html', true],
    ['/meetings', false],
    ['/meetings/details', false],
  ])('%s is the meeting page: %s', (path, expected) => {
    expect(isMeetingDetailPath(path)).toBe(expected);
  });
});
