/**
 * The notification card under fake timers: mount calls, countdown with hover pauses, swipe, payload
 * replacement, the action buttons and the cancellation of every pending timer.
 */
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { dispatchNativeEvent, resetBridgeForTests } from '../../bridge';
import { installFakeShell, removeFakeShell } from '../../lib/testing/shell';
import { NotificationCard } from './NotificationCard';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLDivElement;
let root: Root;
let shell: ReturnType<typeof installFakeShell>;
let answers: Record<string, () => unknown>;

const t = (key: string) => `t:${key}`;
/** One animation frame of the fake clock: the card slides in on the frame after its payload. */
const FRAME_MS = 16;

function commands(name?: string): string[] {
  const all = shell.calls().map((c) => c.cmd);
  return name ? all.filter((c) => c === name) : all;
}

async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

/** Delivers a native event; payload events also let the slide-in frame pass. */
async function emit(name: string, payload: unknown = null) {
  await act(async () => {
    dispatchNativeEvent(name, JSON.stringify(payload));
    await vi.advanceTimersByTimeAsync(name.startsWith('show-') ? FRAME_MS : 0);
  });
}

const card = () => container.querySelector<HTMLElement>('.notification-card');
const visible = () => card()?.dataset.visible === 'true';
const progress = () => parseFloat(container.querySelector<HTMLElement>('.notification-progress')!.style.width);
const action = () => container.querySelector<HTMLButtonElement>('.notification-action')!;

async function mouse(type: string, target: EventTarget, clientX: number) {
  await act(async () => {
    target.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, clientX }));
  });
}

beforeEach(async () => {
  vi.useFakeTimers({
    toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date', 'requestAnimationFrame', 'cancelAnimationFrame'],
  });
  answers = {};
  shell = installFakeShell((cmd) => (answers[cmd] ? answers[cmd]() : null), 'notification');
  container = document.createElement('div');
  document.body.appendChild(container);
  root = createRoot(container);
  await act(async () => {
    root.render(<NotificationCard t={t} />);
  });
});

afterEach(async () => {
  await act(async () => root.unmount());
  container.remove();
  removeFakeShell();
  resetBridgeForTests();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('mount', () => {
  it('initialises the panel at once and signals ready 100 ms after the listeners are in place', async () => {
    expect(commands()).toEqual(['init_notification_panel']);
    expect(container.querySelector('[data-notification-window]')).not.toBeNull();
    expect(card()).toBeNull();
    await advance(99);
    expect(commands('notification_react_ready')).toEqual([]);
    await advance(1);
    expect(commands('notification_react_ready')).toEqual(['notification_react_ready']);
    expect(document.body.style.overflow).toBe('hidden');
  });

  it('logs a failed ready signal', async () => {
    answers.notification_react_ready = () => {
      throw 'no panel';
    };
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await advance(100);
    expect(error).toHaveBeenCalledWith('[NotificationPage] Failed to signal ready state:', 'no panel');
  });
});

describe('countdown', () => {
  it.each([
    { hoverMs: 0, closesAt: 15500 },
    { hoverMs: 10000, closesAt: 25500 },
  ])('a card hovered for $hoverMs ms closes $closesAt ms after it appeared', async ({ hoverMs, closesAt }) => {
    await emit('show-notification-native', { title: 'mic_notification_meeting_detected', appName: 'Zoom' });
    expect(visible()).toBe(true);
    await advance(500);
    if (hoverMs > 0) {
      await emit('native-mouse-enter');
      await advance(hoverMs);
      await emit('native-mouse-exit');
    }
    await advance(closesAt - 500 - hoverMs - 100);
    expect(visible()).toBe(true);
    expect(progress()).toBeLessThan(100);
    await advance(100);
    expect(visible()).toBe(false);
    expect(commands('close_notification_panel')).toEqual([]);
    await advance(300);
    expect(commands('close_notification_panel')).toEqual(['close_notification_panel']);
  });

  it("pauses while the page's own pointer rests on the card", async () => {
    await emit('show-silence-warning-native', { isSilenceWarning: true });
    await advance(500 + 3000);
    await mouse('mouseover', card()!, 10);
    await advance(20000);
    expect(visible()).toBe(true);
    expect(progress()).toBeCloseTo(20, 0);
  });
});

describe('swipe', () => {
  it.each([
    { moveTo: 249, closes: false, offset: 0 },
    { moveTo: 250, closes: true, offset: 150 },
    { moveTo: 40, closes: false, offset: 0 },
  ])('a drag from 100 to $moveTo closes: $closes', async ({ moveTo, closes }) => {
    await emit('show-notification-native', { title: 'x', appName: 'y' });
    await mouse('mousedown', card()!, 100);
    await mouse('mousemove', document, moveTo);
    if (moveTo >= 100) expect(card()!.style.transform).toBe(`translateX(${moveTo - 100}px)`);
    else expect(card()!.style.transform).toBe('translateX(0px)');
    await mouse('mouseup', document, moveTo);
    expect(visible()).toBe(!closes);
    if (!closes) expect(card()!.style.transform).toBe('translateX(0px)');
    await advance(300);
    expect(commands('close_notification_panel').length).toBe(closes ? 1 : 0);
  });
});

describe('cards', () => {
  it('draws each kind with its own texts', async () => {
    await emit('show-notification-native', { title: 'mic_notification_huddle_detected', appName: 'Slack' });
    expect(container.textContent).toContain('t:mic_notification_huddle_detected');
    expect(container.textContent).toContain('Slack');
    expect(action().textContent).toBe('t:start_note_taking');
    await emit('show-meeting-end-notification-native', { title: 'other', appName: 'ignored', isMeetingEnd: true });
    expect(container.textContent).toContain('t:meeting_ended_title');
    expect(container.textContent).toContain('t:meeting_ended_subtitle');
    expect(container.textContent).not.toContain('ignored');
    expect(action().textContent).toBe('t:finalize_meeting');
    await emit('show-auto-pause-reminder-native', { isAutoPauseReminder: true, isMeetingEnd: true });
    expect(container.textContent).toContain('t:auto_pause_reminder_title');
    await emit('show-silence-warning-native', { isSilenceWarning: true, isAutoPauseReminder: true });
    expect(container.textContent).toContain('t:silence_warning_title');
    expect(action().textContent).toBe('t:silence_warning_action');
  });

  it('a second payload replaces the card, resets progress and busy, and counts again 500 ms later', async () => {
    answers.handle_start_recording_from_notification = () => new Promise(() => {});
    await emit('show-notification-native', { title: 'a', appName: 'A' });
    await advance(500 + 3000);
    await act(async () => action().click());
    expect(action().disabled).toBe(true);
    expect(progress()).toBeGreaterThan(0);
    await emit('show-meeting-end-notification-native', { isMeetingEnd: true });
    expect(progress()).toBe(0);
    expect(action().disabled).toBe(false);
    await advance(500);
    expect(progress()).toBe(0);
    await advance(1500);
    expect(progress()).toBeCloseTo(10, 5);
  });

  it('sends the start command once for two quick clicks, then closes', async () => {
    let finish!: () => void;
    answers.handle_start_recording_from_notification = () => new Promise<void>((resolve) => (finish = resolve));
    await emit('show-notification-native', { title: 'a', appName: 'A' });
    await act(async () => {
      action().click();
      action().click();
    });
    expect(commands('handle_start_recording_from_notification')).toHaveLength(1);
    expect(action().textContent).toBe('t:starting_note_taking');
    await act(async () => finish());
    await advance(0);
    expect(visible()).toBe(false);
    await advance(300);
    expect(commands('close_notification_panel')).toHaveLength(1);
  });

  it.each([
    { event: 'show-notification-native', command: 'handle_start_recording_from_notification', label: 'Error in handleStartRecording:' },
    { event: 'show-meeting-end-notification-native', command: 'stop_recording', label: 'Error in handleFinalizeMeeting:' },
    { event: 'show-silence-warning-native', command: 'show_main_window', label: 'Error in handleOpenPexalo:' },
  ])('a failed $command keeps the card open and lets the user try again', async ({ event, command, label }) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    answers[command] = () => {
      throw 'refused';
    };
    await emit(event, { isMeetingEnd: event.includes('meeting-end'), isSilenceWarning: event.includes('silence') });
    await act(async () => action().click());
    await advance(0);
    expect(error).toHaveBeenCalledWith(label, 'refused');
    expect(visible()).toBe(true);
    expect(action().disabled).toBe(false);
    await act(async () => action().click());
    expect(commands(command)).toHaveLength(2);
  });

  it('"recording-silence-recovered" closes a silence warning and nothing else', async () => {
    await emit('show-meeting-end-notification-native', { isMeetingEnd: true });
    await emit('recording-silence-recovered');
    expect(visible()).toBe(true);
    await emit('show-silence-warning-native', { isSilenceWarning: true });
    await emit('recording-silence-recovered');
    expect(visible()).toBe(false);
  });

  it('the close button closes the card', async () => {
    await emit('show-notification-native', { title: 'a', appName: 'A' });
    await act(async () => container.querySelector<HTMLButtonElement>('.notification-close')!.click());
    expect(visible()).toBe(false);
    await advance(300);
    expect(commands('close_notification_panel')).toHaveLength(1);
  });
});

describe('pending timers', () => {
  it('a card closed before its countdown began starts no hidden countdown', async () => {
    await emit('show-notification-native', { title: 'a', appName: 'A' });
    await advance(200);
    await act(async () => container.querySelector<HTMLButtonElement>('.notification-close')!.click());
    await advance(20000);
    expect(commands('close_notification_panel')).toHaveLength(1);
  });

  it('a payload right after a close is not hidden by the earlier close', async () => {
    await emit('show-notification-native', { title: 'a', appName: 'A' });
    await act(async () => container.querySelector<HTMLButtonElement>('.notification-close')!.click());
    await advance(100);
    await emit('show-silence-warning-native', { isSilenceWarning: true });
    await advance(1000);
    expect(commands('close_notification_panel')).toEqual([]);
    expect(visible()).toBe(true);
    expect(progress()).toBeGreaterThan(0);
  });

  it('unmounting cancels every timer', async () => {
    await emit('show-notification-native', { title: 'a', appName: 'A' });
    await act(async () => root.unmount());
    expect(vi.getTimerCount()).toBe(0);
    root = createRoot(container);
  });
});
