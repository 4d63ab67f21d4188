import { Profiler, act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LISTEN_COMMAND, UNLISTEN_COMMAND, dispatchNativeEvent } from '../../bridge';
import { installFakeApi } from '../../lib/testing/api';
import {
  advance,
  click,
  gate,
  installNativeRecording,
  mountWithToasts,
  native,
  setUpRecordingTest,
  tearDownRecordingTest,
} from '../../lib/testing/recording';
import type { Rendered } from '../../lib/testing/render';
import { finalizingFlag } from '../desktopRecording';
import { AppWithToasts } from '../toasts';
import { MicSelector } from './MicSelector';
import { RecordingNavbarControls } from './RecordingNavbarControls';
import { micDisplayName, micFill } from './useMicDevices';

let rendered: Rendered | undefined;

let api: ReturnType<typeof installFakeApi>;
let shareAnswer: unknown;

beforeEach(() => {
  setUpRecordingTest();
  shareAnswer = { general_access: 'organization_edit', teamspace: null, shared_with: [] };
  api = installFakeApi({
    'GET /api/users/me/': { id: 'u1', email: 'ada@example.com', name: 'Ada', organization_id: 'org1', is_admin: true, feature_flags: {} },
    'GET /api/organizations/org1/': { id: 'org1', organization_name: 'Northwind' },
    'GET /api/organizations/org1/settings/': { teamspaces_enabled: false },
    'PATCH /api/meetings/meeting-1/share/': () => shareAnswer,
  });
});

afterEach(async () => {
  await rendered?.unmount();
  rendered = undefined;
  finalizingFlag.set(false);
  tearDownRecordingTest();
});

const $ = (selector: string) => document.querySelector<HTMLElement>(selector);
const buttons = () =>
  [...document.querySelectorAll<HTMLButtonElement>('[data-recording-button]')].map((b) => [b.dataset.recordingButton, b.textContent, b.disabled]);

describe('the navigation-bar controls', () => {
  it('start, pause, resume and discard follow the native recording', async () => {
    const shell = installNativeRecording();
    rendered = await mountWithToasts(<RecordingNavbarControls />);
    expect(buttons()).toEqual([['start', 'Start taking notes', false]]);
    expect($('[data-mic-selector]')).toBeNull();

    await click($('[data-recording-button="start"]'));
    expect(shell.calls('start_recording')).toHaveLength(1);
    expect(buttons()).toEqual([
      ['pause', 'Pause', false],
      ['finalize', 'Finalize', false],
      ['discard', 'Discard', false],
    ]);
    expect($('[data-mic-selector]')).not.toBeNull();

    await click($('[data-recording-button="pause"]'));
    expect(buttons()[0]).toEqual(['resume', 'Resume', false]);
    await click($('[data-recording-button="resume"]'));
    expect(buttons()[0]).toEqual(['pause', 'Pause', false]);

    await click($('[data-recording-button="discard"]'));
    expect(shell.calls('discard_recording')).toHaveLength(1);
    expect(buttons()).toEqual([['start', 'Start taking notes', false]]);
  });

  it('Finalize disables every button until the stop ends; a failed stop gives Finalize back', async () => {
    native.recording = true;
    const held = gate();
    native.hold.stop_recording = held.promise;
    native.fail.stop_recording = 'Failed to finalize: network error';
    const shell = installNativeRecording();
    rendered = await mountWithToasts(<RecordingNavbarControls />);
    await click($('[data-recording-button="finalize"]'));
    expect(buttons()).toEqual([
      ['pause', 'Pause', true],
      ['finalize', 'Finalizing...', true],
      ['discard', 'Discard', true],
    ]);
    await click($('[data-recording-button="finalize"]'));
    expect(shell.calls('stop_recording')).toHaveLength(1);
    await act(async () => held.open());
    await advance();
    // The stop failed but the native recording runs on: the next check shows it with Finalize again.
    await advance(2000);
    expect(buttons()).toEqual([
      ['pause', 'Pause', false],
      ['finalize', 'Finalize', false],
      ['discard', 'Discard', false],
    ]);
    expect(finalizingFlag.get()).toBe(false);
  });

  it('a failed start while the native side records discards it and shows the start button again', async () => {
    native.fail.start_recording = 'Failed to open microphone';
    // The native side starts recording, then the start command fails.
    native.hold.start_recording = {
      then(resolve: () => void) {
        native.recording = true;
        resolve();
      },
    } as Promise<void>;
    const shell = installNativeRecording();
    rendered = await mountWithToasts(<RecordingNavbarControls />);
    await click($('[data-recording-button="start"]'));
    expect(shell.commands().filter((c) => c.endsWith('_recording') && c !== 'is_recording')).toEqual(['start_recording', 'discard_recording']);
    expect(buttons()).toEqual([['start', 'Start taking notes', false]]);
    expect(document.querySelectorAll('[data-toast-id]')).toHaveLength(0);
  });
  it('the running meeting starts private; a new access goes to the service once the meeting exists, a failure is only logged', async () => {
    native.recording = true;
    native.transcriptionId = null;
    installNativeRecording();
    rendered = await mountWithToasts(<RecordingNavbarControls />);
    const share = () => document.querySelector<HTMLElement>('.recording-share')!;
    expect(share().textContent).toBe('Private');

    async function choose(value: string) {
      await act(async () => {
        share().dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, button: 0, pointerType: 'mouse' }));
      });
      await advance();
      expect(document.querySelector('[data-option="anyone_with_link"]')).toBeNull();
      await click(document.querySelector(`[data-option="${value}"]`));
    }

    await choose('organization_edit');
    expect(share().textContent).toBe('Everyone at Northwind');
    expect(api.count('/api/meetings/meeting-1/share/')).toBe(0);

    native.transcriptionId = 'meeting-1';
    await choose('restricted');
    const patch = api.requests.filter((r) => r.method === 'PATCH');
    expect(patch.map((r) => r.path)).toEqual(['/api/meetings/meeting-1/share/']);
    expect(JSON.parse(String((api.fetch.mock.calls.at(-1)![1] as RequestInit).body))).toEqual({ general_access: 'restricted', teamspace_id: null });

    shareAnswer = { status: 500, body: {} };
    await choose('organization_edit');
    expect(share().textContent).toBe('Everyone at Northwind');
    expect(console.error).toHaveBeenCalledWith('Could not persist general_access during recording:', expect.anything());
  });
});

describe('the microphone picker', () => {
  it.each([
    ['Built-in Microphone (input)', 'Built-in Microphone'],
    ['USB Headset (INPUT)', 'USB Headset'],
    ['Room Mic   (Input)', 'Room Mic'],
    ['Line (input) Mixer', 'Line (input) Mixer'],
    ['Speakers (output)', 'Speakers (output)'],
  ])('shows %j as %j', (name, display) => {
    expect(micDisplayName(name)).toBe(display);
  });

  it.each([
    [0, false, 0],
    [0.0125, false, 0.5],
    [0.05, false, 1],
    [0.8, false, 1],
    [0.8, true, 0],
    [-1, false, 0],
    [Number.NaN, false, 0],
  ])('a level of %d (paused: %s) fills %d of the icon', (level, paused, fill) => {
    expect(micFill(level, paused)).toBeCloseTo(fill, 6);
  });

  async function openPicker(props: { isPaused?: boolean } = {}) {
    rendered = await mountWithToasts(<MicSelector isRecording isPaused={props.isPaused} dropdownDirection="down" />);
    await advance();
  }

  async function openList() {
    const trigger = $('[data-mic-selector]')!;
    await act(async () => {
      trigger.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, button: 0, pointerType: 'mouse' }));
    });
    await advance();
  }

  const entries = () =>
    [...document.querySelectorAll('[data-mic-entry]')].map((e) => [e.textContent, e.getAttribute('aria-checked')]);

  it.each([
    ['a listed microphone', 'USB Headset', 'USB Headset', 1],
    ['an unknown microphone', 'Gone Mic', 'System default', 0],
    ['the system default', null, 'System default', 0],
  ])('starts on %s named natively', async (_name, active, label, checkedIndex) => {
    native.recording = true;
    native.activeMic = active;
    installNativeRecording();
    await openPicker();
    expect($('[data-mic-selector]')!.getAttribute('aria-label')).toBe(label);
    await openList();
    const list = entries();
    expect(list.map(([text]) => text)).toEqual(['System default (Built-in Microphone)', 'Built-in Microphone', 'USB Headset']);
    expect(list.findIndex(([, checked]) => checked === 'true')).toBe(checkedIndex === 0 ? 0 : 2);
  });

  it('switches with the listed name, back to the default with null, and keeps the choice when a switch fails', async () => {
    native.recording = true;
    const shell = installNativeRecording();
    await openPicker();
    await openList();
    await click($('[data-mic-entry="USB Headset (INPUT)"]'));
    expect(shell.calls('switch_recording_devices').at(-1)).toEqual({ args: { mic_device: 'USB Headset (INPUT)' } });
    expect($('[data-mic-selector]')!.getAttribute('aria-label')).toBe('USB Headset');

    native.fail.switch_recording_devices = 'No recording in progress';
    await openList();
    await click($('[data-mic-entry="default"]'));
    expect(shell.calls('switch_recording_devices').at(-1)).toEqual({ args: { mic_device: null } });
    expect($('[data-mic-selector]')!.getAttribute('aria-label')).toBe('USB Headset');
    expect(shell.calls('get_mic_devices').length).toBeGreaterThanOrEqual(3);
  });

  it('is disabled without microphones and shows no chevron', async () => {
    native.recording = true;
    native.devices = [];
    installNativeRecording();
    await openPicker();
    expect(($('[data-mic-selector]') as HTMLButtonElement).disabled).toBe(true);
    expect($('.mic-selector-chevron')).toBeNull();
  });

  it('the meter follows "mic-level" and stays empty while paused', async () => {
    native.recording = true;
    installNativeRecording();
    await openPicker();
    const fill = () => $('.mic-meter')!.getAttribute('data-fill');
    await act(async () => dispatchNativeEvent('mic-level', '0.0125'));
    expect(fill()).toBe('0.500');
    await rendered!.rerender(<AppWithPicker paused />);
    await act(async () => dispatchNativeEvent('mic-level', '0.3'));
    expect(fill()).toBe('0.000');
  });

  it('renders the meter again only for a level that draws differently, and follows no level while the page is hidden', async () => {
    native.recording = true;
    installNativeRecording();
    let pickerRenders = 0;
    rendered = await mountWithToasts(
      <Profiler id="mic-selector" onRender={() => (pickerRenders += 1)}>
        <MicSelector isRecording dropdownDirection="down" />
      </Profiler>,
    );
    await advance();
    const fill = () => $('.mic-meter')!.getAttribute('data-fill');
    const level = async (text: string) => act(async () => dispatchNativeEvent('mic-level', text));
    let visibility: DocumentVisibilityState = 'visible';
    const visibilityState = vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => visibility);
    try {
      await level('0.0125');
      expect(fill()).toBe('0.500');
      const before = pickerRenders;
      // The same pixel row of the 16 px icon (0.013 fills 0.51 of it: still row 8), and levels past full:
      // nothing new to draw.
      for (const text of ['0.0125', '0.01250001', '0.0124999', '0.013']) await level(text);
      expect(pickerRenders).toBe(before);
      await level('0.06');
      const full = pickerRenders;
      expect(full).toBeGreaterThan(before);
      expect(fill()).toBe('1.000');
      for (const text of ['0.07', '0.5', '1']) await level(text);
      expect(pickerRenders).toBe(full);

      // Hidden, the page follows no level (the native side is told), so nothing is drawn.
      const handler = window.webkit?.messageHandlers?.pexalo as { postMessage: (message: unknown) => unknown };
      const registrations = vi.spyOn(handler, 'postMessage');
      const levelRegistrations = () =>
        registrations.mock.calls
          .map((call) => call[0] as { cmd: string; args: { event?: string } })
          .filter((m) => m.args.event === 'mic-level')
          .map((m) => m.cmd);
      visibility = 'hidden';
      await act(async () => document.dispatchEvent(new Event('visibilitychange')));
      expect(levelRegistrations()).toEqual([UNLISTEN_COMMAND]);
      for (const text of ['0.0125', '0.002', '0.0045']) await level(text);
      expect(pickerRenders).toBe(full);
      expect(fill()).toBe('1.000');
      visibility = 'visible';
      await act(async () => document.dispatchEvent(new Event('visibilitychange')));
      expect(levelRegistrations()).toEqual([UNLISTEN_COMMAND, LISTEN_COMMAND]);
      await level('0.0045');
      // sqrt(20 × 0.0045) = 0.3 of the icon, 4.8 of its 16 rows, drawn as 5.
      expect(fill()).toBe('0.313');
    } finally {
      visibilityState.mockRestore();
    }
  });
});

function AppWithPicker({ paused }: { paused: boolean }) {
  return (
    <AppWithToasts>
      <MicSelector isRecording isPaused={paused} dropdownDirection="down" />
    </AppWithToasts>
  );
}
