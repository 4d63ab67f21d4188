import { act } from 'react';
import type { Root as ReactRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetBridgeForTests } from '../bridge';
import { installFakeApi } from '../lib/testing/api';
import { installFakeShell, removeFakeShell } from '../lib/testing/shell';
import { uninstallConsoleForwarderForTests } from './consoleForwarder';
import { mountRoot } from './mount';
import { navigate } from './router';
import { startStartupCalls } from './startupCalls';
import { TEST_ERROR_MESSAGE } from './RootErrorBoundary';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLDivElement;
let root: ReactRoot | undefined;

type Answer = unknown | ((args: Record<string, unknown>) => unknown);

/** Answers of a signed-in window whose permissions are granted and nothing records. */
const SIGNED_IN: Record<string, Answer> = {
  get_effective_locale: 'en-US',
  check_min_version: { supported: true, min_version: '1.0.0' },
  is_recording: false,
  is_paused: false,
  get_color_theme: 'system',
  set_color_theme: null,
  'plugin:deep-link|get_current': null,
  is_authenticated: true,
  get_stored_auth: ['token-1', { id: 1 }],
  handle_login_completion: null,
  check_microphone_permission: true,
  check_screen_capture_permission: true,
  start_mic_monitoring_after_permissions: null,
  log_from_webview: null,
};

function desktop(label: string, answers: Record<string, Answer>) {
  return installFakeShell((cmd, args) => {
    if (!(cmd in answers)) throw `Command ${cmd} not found`;
    const answer = answers[cmd];
    return typeof answer === 'function' ? (answer as (a: Record<string, unknown>) => unknown)(args) : answer;
  }, label);
}

/** Waits (inside act) until `done` holds, giving lazily loaded modules and answers time to arrive. */
async function until(done: () => boolean): Promise<void> {
  for (let i = 0; i < 300 && !done(); i++) {
    await act(() => new Promise<void>((resolve) => setTimeout(resolve, 10)));
  }
  expect(done()).toBe(true);
}

const spinnerShown = () => container.querySelector('.pexalo-spinner') !== null;
/** The page shown: "/login" and "/register" for the account pages, else the page's main heading. */
const heading = () => {
  const account = container.querySelector('[data-account-view]')?.getAttribute('data-account-view');
  return account ? `/${account}` : container.querySelector('main h1')?.textContent;
};

async function mountAt(url: string): Promise<void> {
  window.history.replaceState(null, '', url);
  await act(async () => {
    root = mountRoot(container);
  });
}

beforeEach(() => {
  resetBridgeForTests();
  // The frame loads the user; nothing may leave for the network.
  installFakeApi({ 'GET /api/users/me/': { id: 'u1', email: 'a@example.com', name: 'A', organization_id: null } });
  window.localStorage.clear();
  container = document.createElement('div');
  container.id = 'root';
  document.body.appendChild(container);
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'info').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(async () => {
  await act(async () => root?.unmount());
  root = undefined;
  container.remove();
  uninstallConsoleForwarderForTests();
  removeFakeShell();
  vi.unstubAllGlobals();
  vi.useRealTimers();
  document.documentElement.removeAttribute('data-window');
  document.documentElement.removeAttribute('data-desktop');
  vi.restoreAllMocks();
});

describe('Root in a browser', () => {
  it('draws a public route with its title and document attributes', async () => {
    await mountAt('/shared/?id=4');
    await until(() => container.querySelector('[data-shared-page]') !== null);
    expect(document.title).toBe('Shared Meeting - Pexalo');
    expect(document.documentElement.lang).toBe('en');
    expect(document.documentElement.dataset.window).toBe('browser');
    expect(document.documentElement.hasAttribute('data-desktop')).toBe(false);
  });

  it('guards the other routes with a move to the sign-in page', async () => {
    await mountAt('/settings?tab=2');
    await until(() => heading() === '/login');
    expect(window.location.pathname).toBe('/login');
    expect(new URLSearchParams(window.location.search).get('redirectTo')).toBe('/settings?tab=2');
    expect(document.title).toBe('Pexalo');
  });

  it('moves between routes without reloading', async () => {
    await mountAt('/login');
    await until(() => heading() === '/login');
    await act(async () => navigate('/register?step=2'));
    await until(() => heading() === '/register');
    expect(window.location.search).toBe('?step=2');
    expect(document.title).toBe('Register');
    await act(async () => {
      window.history.back();
      await new Promise((r) => window.addEventListener('popstate', r, { once: true }));
    });
    await until(() => heading() === '/login');
  });

  it('follows an in-page locale change', async () => {
    window.localStorage.setItem('locale', 'es-ES');
    await mountAt('/login');
    await until(() => heading() === '/login');
    expect(document.documentElement.lang).toBe('es');
    await act(async () => {
      window.dispatchEvent(new CustomEvent('locale-change', { detail: 'sv' }));
    });
    await until(() => document.documentElement.lang === 'sv');
    expect(heading()).toBe('/login');
  });
});

describe('Root in the desktop shell', () => {
  it('draws a guarded page for a signed-in window and the not-found page for an unknown path', async () => {
    desktop('main', SIGNED_IN);
    await mountAt('/templates');
    await until(() => container.querySelector('[data-content-card] [data-templates-page]') !== null);
    expect(document.documentElement.dataset.window).toBe('main');
    expect(document.documentElement.hasAttribute('data-desktop')).toBe(true);
    await act(async () => navigate('/made/up/path'));
    await until(() => container.querySelector('.not-found-page h1')?.textContent === '404');
    expect(document.title).toBe('404: This page could not be found.');
  });

  it.each([
    ['/overlay', 'overlay', 'data-overlay-window', '[data-testid="overlay-box"]'],
    ['/notification/index.html', 'notification', 'data-notification-window', '.notification-root'],
    ['/ask-pexalo-panel', 'ask-pexalo-panel', 'data-ask-pexalo-panel', '.ask-bubble'],
  ])('marks the root element of %s in window %s with %s, signed out', async (url, label, attribute, page) => {
    desktop(label, {
      get_effective_locale: 'en',
      check_min_version: { supported: true, min_version: '1.0.0' },
      is_recording: false,
      is_paused: false,
      init_notification_panel: null,
      notification_react_ready: null,
    });
    await mountAt(url);
    await until(() => container.querySelector(`[${attribute}] ${page}`) !== null);
    expect(document.documentElement.dataset.window).toBe(label);
  });

  it('shows only the spinner until the version check answers, at most 7000 ms', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
    const shell = desktop('ask-pexalo-panel', { ...SIGNED_IN, check_min_version: () => new Promise(() => {}) });
    await mountAt('/ask-pexalo-panel');
    await act(async () => {
      await vi.advanceTimersByTimeAsync(6900);
    });
    expect(spinnerShown()).toBe(true);
    expect(container.querySelector('[data-ask-pexalo-panel]')).toBeNull();
    expect(shell.calls().some((c) => c.cmd === 'is_authenticated')).toBe(false);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(200);
    });
    for (let i = 0; i < 50 && !container.querySelector('[data-ask-pexalo-panel] .ask-bubble'); i++) {
      await act(async () => {
        await vi.advanceTimersByTimeAsync(10);
      });
    }
    expect(container.querySelector('[data-ask-pexalo-panel] .ask-bubble')).not.toBeNull();
    expect(shell.calls().some((c) => c.cmd === 'is_authenticated')).toBe(true);
  });

  it.each([
    ['main', false, 'force-update-dialog'],
    ['main', true, 'force-update-banner'],
    ['overlay', false, null],
  ])('an unsupported version in window %s while recording=%s draws %s', async (label, recording, drawn) => {
    desktop(label, {
      ...SIGNED_IN,
      check_min_version: { supported: false, min_version: '9.0.0' },
      is_recording: recording,
    });
    await mountAt(label === 'main' ? '/' : '/overlay');
    await until(() => !spinnerShown() && (drawn === null || container.querySelector(`[data-${drawn}]`) !== null));
    if (drawn === 'force-update-dialog') {
      expect(container.querySelector('[data-force-update-dialog] p')?.textContent).toContain('update to version 9.0.0 or later');
      expect(container.querySelector('[data-app-layout]')).toBeNull();
    } else if (drawn === null) {
      await until(() => container.querySelector('[data-overlay-window] [data-testid="overlay-box"]') !== null);
      expect(container.querySelector('[data-force-update-dialog], [data-force-update-banner]')).toBeNull();
    } else {
      await until(() => container.querySelector('.home-page') !== null);
    }
  });

  it('sends the locale and version calls as the page script starts, and the root waits on those answers', async () => {
    const supported = { supported: true, min_version: '1.0.0' };
    let answerVersion: (value: unknown) => void = () => {};
    // The first check waits for the test; later ones answer at once.
    const firstCheck = new Promise((resolve) => (answerVersion = resolve));
    let checks = 0;
    const shell = desktop('ask-pexalo-panel', {
      ...SIGNED_IN,
      get_effective_locale: 'sv',
      check_min_version: () => (checks++ === 0 ? firstCheck : supported),
    });
    startStartupCalls();
    expect(shell.calls().map((c) => c.cmd)).toEqual(['get_effective_locale', 'check_min_version']);
    await mountAt('/ask-pexalo-panel');
    await until(() => document.documentElement.lang === 'sv');
    expect(spinnerShown()).toBe(true);
    await act(async () => answerVersion(supported));
    await until(() => container.querySelector('[data-ask-pexalo-panel] .ask-bubble') !== null);
    const count = (cmd: string) => shell.calls().filter((c) => c.cmd === cmd).length;
    expect([count('get_effective_locale'), count('check_min_version')]).toEqual([1, 1]);

    // A root mounted again asks again.
    await act(async () => root?.unmount());
    await mountAt('/ask-pexalo-panel');
    await until(() => container.querySelector('[data-ask-pexalo-panel] .ask-bubble') !== null);
    expect([count('get_effective_locale'), count('check_min_version')]).toEqual([2, 2]);
  });

  it('shows the root error panel for pexalo-test-error=render and logs it natively', async () => {
    const shell = desktop('main', SIGNED_IN);
    await mountAt('/?pexalo-test-error=render');
    await until(() => container.querySelector('[role="alert"]') !== null);
    expect(container.querySelector('[role="alert"]')?.textContent).toContain('Something went wrong');
    expect(container.querySelector('button')?.textContent).toBe('Reload');
    expect(shell.postMessage).toHaveBeenCalledWith({
      cmd: 'log_from_webview',
      args: { level: 'error', message: `RootErrorBoundary caught: Error: ${TEST_ERROR_MESSAGE}` },
    });
  });
});
