import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import {
  advance,
  click,
  emitNative,
  installNativeRecording,
  mountWithToasts,
  native,
  setUpRecordingTest,
  shownToasts,
  tearDownRecordingTest,
} from '../lib/testing/recording';
import type { Rendered } from '../lib/testing/render';
import { useDesktopRecording } from './desktopRecording';
import { captureDegradedMessageKey, captureFailureMessageKey, useRecordingNotifications } from './recordingNotifications';
import { useToast } from './toasts';

let rendered: Rendered | undefined;

/** What the main window's wrapper runs: an accessor and the recording toasts. */
function Wrapper() {
  useDesktopRecording();
  useRecordingNotifications(useToast());
  return null;
}

beforeEach(() => {
  setUpRecordingTest();
});

afterEach(async () => {
  await rendered?.unmount();
  rendered = undefined;
  tearDownRecordingTest();
});

describe('capture message keys', () => {
  it.each([
    ['preflight', 'starting', 'capture_failed_preflight'],
    ['mid', 'recording', 'capture_failed_mid'],
    ['start', 'discarding', 'capture_failed_start'],
    ['something-new', undefined, 'capture_failed_start'],
    [undefined, undefined, 'capture_failed_start'],
    ['preflight', 'finalizing', 'capture_failed_mid'],
    ['start', 'finalizing', 'capture_failed_mid'],
  ])('stage %s with action %s shows %s', (stage, action, key) => {
    expect(captureFailureMessageKey(stage, action)).toBe(key);
  });

  it.each([
    ['system', 'capture_degraded_system'],
    ['mic', 'capture_degraded_mic'],
    [undefined, 'capture_degraded_mic'],
  ])('a degraded %s source shows %s', (source, key) => {
    expect(captureDegradedMessageKey(source)).toBe(key);
  });
});

describe('the recording toasts', () => {
  const ids = () => shownToasts().map((t) => t.id);

  it('show under fixed ids, replace each other and go at the events that end them', async () => {
    installNativeRecording();
    rendered = await mountWithToasts(<Wrapper />);
    await emitNative('recording-silence-warning');
    await emitNative('recording-silence-warning');
    await emitNative('recording-permission-missing');
    expect(ids()).toEqual(['recording-silence-warning', 'recording-permission-missing']);
    await emitNative('transcription-session-started');
    expect(ids()).toEqual([]);

    await emitNative('capture-failure', { stage: 'start', action: 'discarding' });
    await emitNative('capture-degraded', { source: 'system' });
    expect(shownToasts().map((t) => [t.id, t.type, t.text])).toEqual([
      ['capture-failure', 'warning', expect.stringContaining('Recording stopped: No audio could be captured.')],
      ['capture-degraded', 'warning', 'Audio issue: System audio was lost — continuing with the microphone only.'],
    ]);
    await advance(12000);
    expect(ids()).toEqual([]);

    await emitNative('recording-silence-warning');
    await emitNative('recording-silence-recovered');
    await emitNative('recording-silence-warning');
    await emitNative('recording-discarded');
    expect(ids()).toEqual([]);
  });

  it('a capture failure left for a retry stays until dismissed and resets nothing; another cleanup shows nothing', async () => {
    native.recording = true;
    const shell = installNativeRecording();
    rendered = await mountWithToasts(<Wrapper />);
    await emitNative('capture-failure', { stage: 'mid', action: 'recording' });
    await emitNative('capture-failure-resolved', { cleanup: 'retry_available', transcription_id: 'meeting-1' });
    expect(shownToasts().map((t) => [t.id, t.type])).toEqual([['capture-failure', 'error']]);
    expect(shownToasts()[0]?.text).toContain('press Finalize to save it');
    await advance(60000);
    expect(shownToasts()).toHaveLength(1);
    expect(shell.calls('reset_recording_state')).toHaveLength(0);
    await click(document.querySelector('.toast-close'));
    expect(shownToasts()).toEqual([]);

    native.recording = false;
    await emitNative('capture-failure-resolved', { cleanup: 'finalized', transcription_id: 'meeting-1' });
    expect(shownToasts()).toEqual([]);
  });

  it('the permission toast opens the microphone settings', async () => {
    const shell = installNativeRecording();
    rendered = await mountWithToasts(<Wrapper />);
    await emitNative('recording-permission-missing');
    await click(document.querySelector('.toast-action'));
    expect(shell.calls('open_microphone_settings')).toHaveLength(1);
  });

  it.each(['overlay', 'notification', 'ask-pexalo-panel'])('the %s window shows none of them', async (label) => {
    installNativeRecording(label);
    rendered = await mountWithToasts(<Wrapper />);
    for (const name of ['recording-silence-warning', 'recording-permission-missing', 'capture-failure', 'capture-degraded']) {
      await emitNative(name, {});
    }
    await act(async () => {});
    expect(shownToasts()).toEqual([]);
  });
});
