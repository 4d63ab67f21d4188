import { act, useState } from 'react';
import { createRoot, type Root as ReactRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetBridgeForTests } from '../bridge';
import { installFakeShell, removeFakeShell } from '../lib/testing/shell';
import { AuthProvider, SignInProvider } from './auth';
import { DesktopAppWrapper } from './DesktopAppWrapper';
import { LocaleProvider } from './LocaleProvider';
import { AppWithToasts } from './toasts';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLDivElement;
let root: ReactRoot | undefined;
let show: (value: boolean) => void = () => {};

/** Mounts the wrapper only when the test says so, after the catalog is loaded and the clock is faked. */
function Stage() {
  const [visible, setVisible] = useState(false);
  show = setVisible;
  if (!visible) return <div data-testid="ready" />;
  return (
    <AuthProvider provider={new SignInProvider(true)}>
      <AppWithToasts>
        <DesktopAppWrapper>
          <main>content</main>
        </DesktopAppWrapper>
      </AppWithToasts>
    </AuthProvider>
  );
}

type Answers = Record<string, unknown | (() => unknown)>;

function shellWith(answers: Answers) {
  return installFakeShell((cmd) => {
    if (!(cmd in answers)) throw `Command ${cmd} not found`;
    const answer = answers[cmd];
    return typeof answer === 'function' ? (answer as () => unknown)() : answer;
  });
}

const SIGNED_IN: Answers = {
  get_effective_locale: 'en',
  is_authenticated: true,
  get_stored_auth: ['token-1', null],
  handle_login_completion: null,
  is_recording: false,
  is_paused: false,
  update_overlay_visibility: null,
  start_mic_monitoring_after_permissions: null,
  trigger_microphone_permission_request: null,
  trigger_screen_capture_permission_request: null,
};

async function advance(ms: number): Promise<void> {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

async function start(answers: Answers) {
  const shell = shellWith(answers);
  await act(async () => {
    root = createRoot(container);
    root.render(
      <LocaleProvider>
        <Stage />
      </LocaleProvider>,
    );
  });
  for (let i = 0; i < 300 && !container.querySelector('[data-testid="ready"]'); i++) {
    await act(() => new Promise<void>((resolve) => setTimeout(resolve, 10)));
  }
  expect(container.querySelector('[data-testid="ready"]')).not.toBeNull();
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
  await act(async () => show(true));
  const count = (cmd: string) => shell.calls().filter((c) => c.cmd === cmd).length;
  return { shell, count };
}

const guideStep = () => container.querySelector('[role="dialog"]')?.getAttribute('data-step') ?? null;

beforeEach(() => {
  resetBridgeForTests();
  container = document.createElement('div');
  document.body.appendChild(container);
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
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

describe('permission set-up', () => {
  it('starts meeting detection without a guide when both permissions are granted', async () => {
    const { count } = await start({
      ...SIGNED_IN,
      check_microphone_permission: true,
      check_screen_capture_permission: true,
    });
    await advance(50);
    expect(count('start_mic_monitoring_after_permissions')).toBe(1);
    expect(guideStep()).toBeNull();
    await advance(5000);
    expect(count('check_microphone_permission')).toBe(2);
    expect(count('start_mic_monitoring_after_permissions')).toBe(1);
  });

  it('opens the guide at step 2 and requests screen recording 500 ms later', async () => {
    const { count } = await start({
      ...SIGNED_IN,
      check_microphone_permission: true,
      check_screen_capture_permission: false,
    });
    await advance(50);
    expect(guideStep()).toBe('2');
    expect(container.textContent).toContain('Enable screen & system audio access');
    expect(count('trigger_screen_capture_permission_request')).toBe(0);
    await advance(500);
    expect(count('trigger_screen_capture_permission_request')).toBe(1);
    expect(count('trigger_microphone_permission_request')).toBe(0);
  });

  it('asks again for a denied microphone 500 ms after each answer, and goes on once it is granted', async () => {
    let microphone = false;
    const { count } = await start({
      ...SIGNED_IN,
      check_microphone_permission: () => microphone,
      check_screen_capture_permission: true,
    });
    await advance(50);
    expect(guideStep()).toBe('1');
    await advance(500);
    expect(count('trigger_microphone_permission_request')).toBe(1);
    await advance(500);
    expect(count('trigger_microphone_permission_request')).toBe(2);
    await advance(500);
    expect(count('trigger_microphone_permission_request')).toBe(3);
    microphone = true;
    await advance(500);
    expect(count('trigger_microphone_permission_request')).toBe(4);
    expect(guideStep()).toBe('2');
    await advance(500);
    expect(count('trigger_screen_capture_permission_request')).toBe(1);
    await advance(1000);
    expect(guideStep()).toBe('3');
    await advance(2000);
    expect(count('start_mic_monitoring_after_permissions')).toBe(1);
    expect(guideStep()).toBeNull();
  });

  it('waits while a recording runs and checks once it has ended', async () => {
    let recording = true;
    let release: (value: unknown) => void = () => {};
    const { count } = await start({
      ...SIGNED_IN,
      // The sign-in check answers after the recording accessor's first answer.
      is_authenticated: () => new Promise((resolve) => (release = resolve)),
      is_recording: () => recording,
      check_microphone_permission: true,
      check_screen_capture_permission: true,
    });
    await advance(50);
    await act(async () => release(true));
    await advance(50);
    expect(count('check_microphone_permission')).toBe(0);
    recording = false;
    await advance(2000);
    expect(count('check_microphone_permission')).toBeGreaterThan(0);
    expect(count('start_mic_monitoring_after_permissions')).toBe(1);
  });

  it('reports a failed start of meeting detection as an error toast', async () => {
    await start({
      ...SIGNED_IN,
      check_microphone_permission: true,
      check_screen_capture_permission: true,
      start_mic_monitoring_after_permissions: () => Promise.reject('monitor down'),
    });
    await advance(50);
    const toast = container.querySelector('.toast-error');
    expect(toast?.textContent).toContain('Permission Error: Failed to start microphone monitoring');
    await advance(8000);
    expect(container.querySelector('.toast-error')).toBeNull();
  });

  it('checks nothing for a signed-out window', async () => {
    const { count } = await start({ ...SIGNED_IN, is_authenticated: false });
    await advance(3000);
    expect(count('check_microphone_permission')).toBe(0);
    expect(count('is_recording')).toBeGreaterThan(0);
    expect(container.textContent).toContain('content');
  });
});
