/**
 * The overlay indicator under fake timers: the logo for each recording state, the one-second poll that
 * keeps the last state on failure and rests while the window is hidden, the logo click, the drag regions and the clean-up on unmount.
 */
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetBridgeForTests } from '../../bridge';
import { installFakeShell, removeFakeShell } from '../../lib/testing/shell';
import { DRAG_ATTRIBUTE, OverlayIndicator, POLL_MS, PULSE_ANIMATION } from './OverlayIndicator';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLDivElement;
let root: Root;
let shell: ReturnType<typeof installFakeShell>;
let state: { is_recording: boolean; is_paused: boolean } | Error | 'unanswered';
let showMain: () => unknown;

async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

function logo(): HTMLImageElement {
  return container.querySelector('[data-testid="overlay-logo"] img') as HTMLImageElement;
}

async function mount() {
  await act(async () => {
    root.render(<OverlayIndicator t={(key) => `t:${key}`} />);
  });
  await advance(0);
}

beforeEach(() => {
  vi.useFakeTimers();
  resetBridgeForTests();
  state = { is_recording: false, is_paused: false };
  showMain = () => null;
  shell = installFakeShell((cmd) => {
    if (cmd === 'get_recording_state') {
      if (state === 'unanswered') return new Promise(() => {});
      if (state instanceof Error) throw state.message;
      return { ...state, transcription_id: null };
    }
    if (cmd === 'show_main_window') return showMain();
    throw `Command ${cmd} not found`;
  }, 'overlay');
  container = document.createElement('div');
  document.body.appendChild(container);
  root = createRoot(container);
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  removeFakeShell();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('OverlayIndicator', () => {
  it('shows the grey logo without animation before the first answer', async () => {
    state = 'unanswered';
    await act(async () => {
      root.render(<OverlayIndicator t={(key) => `t:${key}`} />);
    });
    expect(logo().src).toContain('paused');
    expect(logo().style.animation).toBe('none');
    expect(logo().alt).toBe('t:alt_pexalo_logo');
  });

  it.each([
    [{ is_recording: true, is_paused: false }, 'active', PULSE_ANIMATION],
    [{ is_recording: true, is_paused: true }, 'paused', 'none'],
    [{ is_recording: false, is_paused: false }, 'paused', 'none'],
    [{ is_recording: false, is_paused: true }, 'paused', 'none'],
  ])('state %j shows the %s logo', async (snapshot, asset, animation) => {
    state = snapshot;
    await mount();
    expect(logo().src).toContain(asset);
    expect(logo().style.animation).toBe(animation);
  });

  it('follows a resume within one poll and keeps the last state when a poll fails', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    state = { is_recording: true, is_paused: true };
    await mount();
    expect(logo().src).toContain('paused');
    state = { is_recording: true, is_paused: false };
    await advance(POLL_MS);
    expect(logo().src).toContain('active');
    state = new Error('state lock busy');
    await advance(POLL_MS);
    expect(logo().src).toContain('active');
    expect(errors).toHaveBeenCalledWith('Failed to get recording state:', 'state lock busy');
    const polls = shell.calls().filter((c) => c.cmd === 'get_recording_state').length;
    expect(polls).toBe(3);
  });

  it('shows the main window on a logo click and logs a failure', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    await mount();
    await act(async () => {
      (container.querySelector('[data-testid="overlay-logo"]') as HTMLElement).click();
    });
    expect(shell.calls().some((c) => c.cmd === 'show_main_window')).toBe(true);
    showMain = () => {
      throw 'Main window not found';
    };
    await act(async () => {
      (container.querySelector('[data-testid="overlay-logo"]') as HTMLElement).click();
    });
    await advance(0);
    expect(errors).toHaveBeenCalledWith('Failed to show main window:', 'Main window not found');
  });

  it('marks the box and the handle as drag regions but not the logo', async () => {
    await mount();
    const marked = (id: string) => container.querySelector(`[data-testid="${id}"]`)!.hasAttribute(DRAG_ATTRIBUTE);
    expect(marked('overlay-box')).toBe(true);
    expect(marked('overlay-handle')).toBe(true);
    expect(marked('overlay-logo')).toBe(false);
    expect(logo().hasAttribute(DRAG_ATTRIBUTE)).toBe(false);
    expect(container.querySelector('[data-testid="overlay-handle"] img')!.hasAttribute(DRAG_ATTRIBUTE)).toBe(true);
  });

  it('rests its poll while the window is hidden and polls at once when shown again', async () => {
    let visibility: DocumentVisibilityState = 'hidden';
    vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => visibility);
    const setVisibility = async (next: DocumentVisibilityState) => {
      visibility = next;
      await act(async () => {
        document.dispatchEvent(new Event('visibilitychange'));
      });
      await advance(0);
    };
    const polls = () => shell.calls().filter((c) => c.cmd === 'get_recording_state').length;
    await mount();
    expect(polls()).toBe(1);
    state = { is_recording: true, is_paused: false };
    await advance(POLL_MS * 10);
    expect(polls()).toBe(1);
    await setVisibility('visible');
    expect(polls()).toBe(2);
    expect(logo().src).toContain('active');
    await advance(POLL_MS * 2);
    expect(polls()).toBe(4);
    await setVisibility('hidden');
    await advance(POLL_MS * 10);
    expect(polls()).toBe(4);
    act(() => root.unmount());
    await setVisibility('visible');
    await advance(POLL_MS * 3);
    expect(polls()).toBe(4);
    root = createRoot(container);
  });

  it('sets the page styles while mounted, stops polling and clears them on unmount', async () => {
    await mount();
    expect(document.body.style.overflow).toBe('hidden');
    expect(document.documentElement.style.margin).toBe('0px');
    act(() => root.unmount());
    expect(document.body.style.overflow).toBe('');
    expect(document.documentElement.style.padding).toBe('');
    const polls = shell.calls().length;
    await advance(POLL_MS * 3);
    expect(shell.calls().length).toBe(polls);
    root = createRoot(container);
  });
});
