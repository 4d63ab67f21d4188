import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetBridgeForTests } from '../../bridge';
import { resetClientStateForTests } from '../../lib/api/client';
import { installFakeShell, removeFakeShell } from '../../lib/testing/shell';
import { AuthError, handleAuthError, safeRedirectPath } from './authError';
import { DesktopAuthProvider, POLL_INTERVAL_MS, POLL_TIMEOUT_MS, type AuthState } from './provider';

type Answer = unknown | ((args: Record<string, unknown>) => unknown);

const DESKTOP_TOKEN = 'desk+tok/=?&';
const BASE = 'http://127.0.0.1:3118';

let answers: Record<string, Answer>;
let shell: ReturnType<typeof installFakeShell>;

function desktop() {
  shell = installFakeShell(async (cmd, args) => {
    if (!(cmd in answers)) throw `Command ${cmd} not found`;
    const answer = answers[cmd];
    return typeof answer === 'function' ? await (answer as (a: Record<string, unknown>) => unknown)(args) : answer;
  });
}

const called = (cmd: string) => shell.calls().filter((c) => c.cmd === cmd);
const commands = () => shell.calls().map((c) => c.cmd);

/** Lets pending promise callbacks run without moving the clock. */
async function settle(): Promise<void> {
  for (let i = 0; i < 20; i++) await Promise.resolve();
}

/** Moves the clock by `ms` and lets the answers that fall due arrive. */
async function advance(ms: number): Promise<void> {
  await vi.advanceTimersByTimeAsync(ms);
  await settle();
}

function states(provider: DesktopAuthProvider): AuthState[] {
  const seen: AuthState[] = [];
  provider.onAuthStateChange((s) => seen.push(s));
  return seen;
}

beforeEach(() => {
  vi.useFakeTimers();
  resetBridgeForTests();
  resetClientStateForTests();
  answers = {
    request_desktop_auth: { desktop_auth_token: DESKTOP_TOKEN, auth_url: 'ignored', expires_in: 600 },
    get_web_app_base_url: BASE,
    open_browser: null,
    check_auth_status: { status: 'pending', user_token: null, user: null },
    handle_login_completion: null,
    'plugin:event|emit_to': null,
    clear_auth: null,
    is_recording: false,
    handle_logout: null,
  };
  desktop();
  for (const level of ['log', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {});
});

afterEach(() => {
  removeFakeShell();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('desktop sign-in', () => {
  it('opens the approval page once for two quick presses and signs in when the poll completes', async () => {
    const provider = new DesktopAuthProvider(true);
    const seen = states(provider);
    const first = provider.login();
    const second = provider.login();
    await Promise.all([first, second]);
    expect(called('request_desktop_auth')).toHaveLength(1);
    expect(called('open_browser').map((c) => c.args)).toEqual([
      { url: `${BASE}/auth/desktop?code=${encodeURIComponent(DESKTOP_TOKEN)}` },
    ]);
    expect(provider.isAuthInProgress()).toBe(true);
    expect(provider.getAuthState()).toEqual({ status: 'loading' });
    await provider.login(); // ignored while the poll runs
    expect(called('request_desktop_auth')).toHaveLength(1);

    await advance(POLL_INTERVAL_MS - 1);
    expect(called('check_auth_status')).toHaveLength(0); // the first check comes 2000 ms after the start
    await advance(1);
    expect(called('check_auth_status')).toHaveLength(1);

    answers.check_auth_status = { status: 'completed', user_token: '', user: { id: 1 } }; // no token yet
    await advance(POLL_INTERVAL_MS);
    expect(provider.isAuthInProgress()).toBe(true);

    answers.check_auth_status = { status: 'completed', user_token: 'user-tok', user: { id: 1 } };
    await advance(POLL_INTERVAL_MS);
    expect(provider.getAuthState()).toEqual({ status: 'authenticated', token: 'user-tok' });
    expect(provider.isAuthInProgress()).toBe(false);
    expect(called('handle_login_completion')).toHaveLength(1);
    expect(called('plugin:event|emit_to').map((c) => c.args)).toEqual([
      { target: 'ask-pexalo-panel', event: 'auth-state-changed', payload: null },
    ]);
    expect(seen.map((s) => s.status)).toEqual(['loading', 'authenticated']);

    await advance(POLL_INTERVAL_MS * 3);
    expect(called('check_auth_status')).toHaveLength(3);
  });

  it('completes once when slow polls overlap and both answer completed', async () => {
    // Every status answer takes 5000 ms, so the ticks of 2000, 4000 and 6000 ms overlap.
    answers.check_auth_status = () =>
      new Promise((resolve) => setTimeout(() => resolve({ status: 'completed', user_token: 'u', user: {} }), 5000));
    const provider = new DesktopAuthProvider(true);
    await provider.login();
    await advance(POLL_INTERVAL_MS * 3);
    expect(called('check_auth_status')).toHaveLength(3);
    await advance(10000);
    expect(provider.getAuthState()).toEqual({ status: 'authenticated', token: 'u' });
    expect(called('handle_login_completion')).toHaveLength(1);
    expect(called('plugin:event|emit_to')).toHaveLength(1);
  });

  it.each([
    ['expired', { status: 'expired', user_token: null, user: null }],
    ['failed', { status: 'failed', user_token: null, user: null }],
    ['the session text', 'Authentication error: No auth token available'],
    ['an invalid token text', 'Invalid or expired token'],
  ])('ends the wait on %s', async (_name, outcome) => {
    const provider = new DesktopAuthProvider(true);
    await provider.login();
    answers.check_auth_status = () => {
      if (typeof outcome === 'string') throw outcome;
      return outcome;
    };
    await advance(POLL_INTERVAL_MS);
    expect(provider.getAuthState()).toEqual({ status: 'unauthenticated' });
    expect(provider.isAuthInProgress()).toBe(false);
    await advance(POLL_INTERVAL_MS * 2);
    expect(called('check_auth_status')).toHaveLength(1);
    expect(called('handle_login_completion')).toHaveLength(0);
  });

  it('keeps waiting through other failures and gives up after ten minutes', async () => {
    const provider = new DesktopAuthProvider(true);
    await provider.login();
    answers.check_auth_status = () => {
      throw 'Authentication error: connection refused';
    };
    await advance(POLL_INTERVAL_MS * 2);
    expect(provider.isAuthInProgress()).toBe(true);
    answers.check_auth_status = { status: 'pending', user_token: null, user: null };
    await advance(POLL_TIMEOUT_MS - POLL_INTERVAL_MS * 2 - 1);
    expect(provider.isAuthInProgress()).toBe(true);
    await advance(1);
    expect(provider.isAuthInProgress()).toBe(false);
    expect(provider.getAuthState()).toEqual({ status: 'unauthenticated' });
    expect(console.warn).toHaveBeenCalledWith('Polling timeout reached');
  });

  it('fails the start when a step fails and signs in again on the next press', async () => {
    answers.open_browser = () => {
      throw 'Failed to open browser: only http, https and mailto addresses can be opened';
    };
    const provider = new DesktopAuthProvider(true);
    const failure = await provider.login().catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(AuthError);
    expect((failure as AuthError).message).toBe(
      'Failed to open browser: only http, https and mailto addresses can be opened',
    );
    expect(provider.getLastLoginError()).toBe(failure);
    expect(provider.getAuthState()).toEqual({ status: 'unauthenticated' });
    expect(provider.isAuthInProgress()).toBe(false);

    answers.open_browser = null;
    await provider.login();
    expect(provider.isAuthInProgress()).toBe(true);
    expect(provider.getLastLoginError()).toBeNull();
  });

  it('cancelling deletes the pending token and drops an answer already on its way', async () => {
    let answer: (value: unknown) => void = () => {};
    answers.check_auth_status = () => new Promise((resolve) => (answer = resolve));
    const provider = new DesktopAuthProvider(true);
    await provider.login();
    await advance(POLL_INTERVAL_MS);
    await provider.cancelAuth();
    expect(called('clear_auth')).toHaveLength(1);
    expect(provider.getAuthState()).toEqual({ status: 'unauthenticated' });
    answer({ status: 'completed', user_token: 'late', user: {} });
    await settle();
    expect(provider.getAuthState()).toEqual({ status: 'unauthenticated' });
    expect(called('handle_login_completion')).toHaveLength(0);
  });

  it('a new sign-in drops the answers of the earlier one', async () => {
    let answer: (value: unknown) => void = () => {};
    answers.check_auth_status = () => new Promise((resolve) => (answer = resolve));
    const provider = new DesktopAuthProvider(true);
    await provider.login();
    await advance(POLL_INTERVAL_MS);
    const stale = answer;
    await provider.cancelAuth();
    await provider.login();
    stale({ status: 'expired', user_token: null, user: null });
    await settle();
    expect(provider.isAuthInProgress()).toBe(true);
    expect(provider.getAuthState()).toEqual({ status: 'loading' });
  });
});

describe('sign-out', () => {
  it('discards a running recording, signs out natively and deletes the record, once', async () => {
    answers.is_recording = true;
    answers.discard_recording = null;
    answers.update_overlay_visibility = null;
    const provider = new DesktopAuthProvider(true);
    const first = provider.logout();
    const second = provider.logout();
    await Promise.all([first, second]);
    expect(commands()).toEqual(['is_recording', 'discard_recording', 'update_overlay_visibility', 'handle_logout', 'clear_auth']);
    expect(provider.getAuthState()).toEqual({ status: 'unauthenticated' });
  });

  it('goes on when the discard and the native sign-out fail, and fails only when the record stays', async () => {
    answers.is_recording = true;
    answers.discard_recording = () => {
      throw 'Recording error: Discard already in progress';
    };
    answers.handle_logout = () => {
      throw 'Failed to stop monitoring: gone';
    };
    answers.clear_auth = () => {
      throw 'Authentication error: Failed to save store after clear: disk full';
    };
    const provider = new DesktopAuthProvider(true);
    const failure = await provider.logout().catch((e: unknown) => e);
    expect(commands()).toEqual(['is_recording', 'discard_recording', 'handle_logout', 'clear_auth']);
    expect(failure).toBeInstanceOf(AuthError);
    expect(provider.getAuthState()).toEqual({ status: 'unauthenticated' });
    await provider.logout().catch(() => {}); // no longer in progress: runs again
    expect(called('handle_logout')).toHaveLength(2);
  });

  it('a poll tick during a sign-out stops the poll', async () => {
    let release: () => void = () => {};
    answers.handle_logout = () => new Promise<null>((resolve) => (release = () => resolve(null)));
    const provider = new DesktopAuthProvider(true);
    await provider.login();
    const logout = provider.logout();
    await advance(POLL_INTERVAL_MS * 2);
    expect(called('check_auth_status')).toHaveLength(0);
    release();
    await logout;
    expect(provider.isAuthInProgress()).toBe(false);
  });
});

describe('start-up check', () => {
  it.each([
    ['signed in', { is_authenticated: true, get_stored_auth: ['tok', { id: 1 }] }, { status: 'authenticated', token: 'tok' }, 1],
    ['not signed in', { is_authenticated: false }, { status: 'unauthenticated' }, 0],
    ['an empty stored token', { is_authenticated: true, get_stored_auth: ['', {}] }, { status: 'unauthenticated' }, 0],
  ])('%s', async (_name, extra, expected, completions) => {
    Object.assign(answers, extra);
    const provider = new DesktopAuthProvider(true);
    await provider.checkAuthStatus();
    expect(provider.getAuthState()).toEqual(expected);
    expect(called('handle_login_completion')).toHaveLength(completions);
  });

  it('outside the shell reads the browser token and asks the service about it', async () => {
    removeFakeShell();
    const fetchMock = vi.fn(async () => new Response(JSON.stringify({ detail: 'Invalid token.' }), { status: 401 }));
    vi.stubGlobal('fetch', fetchMock);
    const provider = new DesktopAuthProvider(false);
    await provider.checkAuthStatus();
    expect(provider.getAuthState()).toEqual({ status: 'unauthenticated' });
    expect(fetchMock).not.toHaveBeenCalled(); // no token, no request

    window.localStorage.setItem('pexalo_auth_token', 'stale');
    await provider.checkAuthStatus();
    expect(provider.getAuthState()).toEqual({ status: 'unauthenticated' });
    expect(window.localStorage.getItem('pexalo_auth_token')).toBeNull(); // a refused token is forgotten

    window.localStorage.setItem('pexalo_auth_token', 'good');
    fetchMock.mockImplementation(async () => new Response(JSON.stringify({ id: 'u1' }), { status: 200 }));
    await provider.checkAuthStatus();
    expect(provider.getAuthState()).toEqual({ status: 'authenticated', token: 'good' });
    vi.unstubAllGlobals();
    window.localStorage.clear();
  });
});

describe('failures and redirects', () => {
  it.each([
    [new Error('Failed to fetch'), 'Network error occurred during authentication', 'NETWORK_ERROR'],
    [new Error('token rejected'), 'Authentication token has expired', 'TOKEN_EXPIRED'],
    [new Error('HTTP 403'), 'Permission denied', 'PERMISSION_DENIED'],
    [new Error('bad credentials'), 'Invalid credentials', 'INVALID_CREDENTIALS'],
    [new Error('Network token'), 'Authentication token has expired', 'TOKEN_EXPIRED'], // case-sensitive
    [new Error('something else'), 'something else', 'UNKNOWN_ERROR'],
    ['Authentication error: No auth token available', 'Authentication error: No auth token available', 'UNKNOWN_ERROR'],
    [42, 'An unknown authentication error occurred', 'UNKNOWN_ERROR'],
  ])('maps %s', (input, message, code) => {
    const error = handleAuthError(input);
    expect(error).toBeInstanceOf(AuthError);
    expect([error.message, error.code, error.name]).toEqual([message, code, 'AuthError']);
    expect(error.originalError).toBe(input);
    expect(handleAuthError(error)).toBe(error);
  });

  it.each([
    ['/settings?tab=2#a', '/settings?tab=2#a'],
    ['/auth/desktop?code=x%2By', '/auth/desktop?code=x%2By'],
    [null, '/'],
    ['', '/'],
    ['settings', '/'],
    ['//evil.example/x', '/'],
    ['/\\evil.example', '/'],
    ['/\t/evil.example', '/'],
    ['https://evil.example/', '/'],
    ['javascript:alert(1)', '/'],
  ])('redirects %s to %s', (value, expected) => {
    expect(safeRedirectPath(value, 'http://127.0.0.1:3118')).toBe(expected);
  });
});
