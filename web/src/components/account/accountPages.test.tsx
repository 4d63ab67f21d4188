import { act, type ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetBridgeForTests } from '../../bridge';
import { resetClientStateForTests } from '../../lib/api/client';
import { installFakeApi, type FakeAnswer } from '../../lib/testing/api';
import { render, resetDataForTests, settle, until, type Rendered } from '../../lib/testing/render';
import { installFakeShell, removeFakeShell } from '../../lib/testing/shell';
import AcceptInvitePage from '../../pages/accept-invite';
import AuthArcadePage from '../../pages/auth/arcade';
import { deepLinkOpener, forgetRequestsForTests } from '../../pages/auth/callback/OAuthCallback';
import { CalendarCallbackPage, IntegrationCallbackPage } from '../../pages/auth/callback/integrations';
import { DesktopAuthProvider } from '../../pages/auth-desktop/provider';
import LoginRoutePage from '../../pages/login';
import RegisterPage from '../../pages/register';
import ResetPasswordPage from '../../pages/reset-password';
import { AuthProvider } from '../../root/auth';
import { confirmPasswordReset, register, requestPasswordReset, signInWithPassword } from './browserAuth';
import { offeredProviders } from './oauth';

let views: Rendered[] = [];

beforeEach(() => {
  resetBridgeForTests();
  resetDataForTests();
  resetClientStateForTests();
  forgetRequestsForTests();
  window.localStorage.clear();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(async () => {
  for (const view of views.splice(0)) await view.unmount();
  removeFakeShell();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

async function mount(url: string, page: ReactNode, provider = new DesktopAuthProvider(false)) {
  window.history.replaceState(null, '', url);
  const view = await render(<AuthProvider provider={provider}>{page}</AuthProvider>);
  views.push(view);
  return provider;
}

const $ = (selector: string) => document.querySelector<HTMLElement>(selector);
async function type(name: string, value: string) {
  const element = $(`input[name="${name}"]`) as HTMLInputElement;
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  await act(async () => {
    setter.call(element, value);
    element.dispatchEvent(new Event('input', { bubbles: true }));
  });
}
const click = (element: Element | null) =>
  act(async () => {
    if (!element) throw new Error('nothing to click');
    (element as HTMLElement).click();
  });

/** A service that answers one request with `status`, `statusText` and `body`, or fails without an answer. */
function answerOnce(answer: { status: number; statusText?: string; body?: unknown } | 'network') {
  const fetch = vi.fn(async () => {
    if (answer === 'network') throw new TypeError('Failed to fetch');
    return new Response(answer.body === undefined ? null : JSON.stringify(answer.body), {
      status: answer.status,
      statusText: answer.statusText ?? '',
      headers: { 'Content-Type': 'application/json' },
    });
  });
  vi.stubGlobal('fetch', fetch);
  return fetch;
}

describe('the account operations fail with the texts the forms show', () => {
  const SERVER_ERROR = { status: 500, statusText: 'Internal Server Error', body: {} };
  it.each([
    ['sign-in refused (400)', () => signInWithPassword('a@b.co', 'pw'), { status: 400, body: { detail: 'x' } }, 'Invalid email or password'],
    ['sign-in refused (401)', () => signInWithPassword('a@b.co', 'pw'), { status: 401, body: {} }, 'Invalid email or password'],
    ['sign-in, other status', () => signInWithPassword('a@b.co', 'pw'), SERVER_ERROR, 'Authentication failed: Internal Server Error'],
    ['sign-in, no answer', () => signInWithPassword('a@b.co', 'pw'), 'network', 'Unable to connect to the server. Please check your connection.'],
    ['sign-in without a token', () => signInWithPassword('a@b.co', 'pw'), { status: 200, body: {} }, 'No authentication token received'],
    ['registration with a detail', () => register({ name: 'A', email: 'a@b.co', password: '12345678', organization_name: 'O' }), { status: 400, body: { detail: 'A user with this email already exists.' } }, 'A user with this email already exists.'],
    ['registration without one', () => register({ name: 'A', email: 'a@b.co', password: '12345678', organization_name: 'O' }), SERVER_ERROR, 'Registration failed: Internal Server Error'],
    ['registration without a token', () => register({ name: 'A', email: 'a@b.co', password: '12345678', organization_name: 'O' }), { status: 201, body: {} }, 'No authentication token received'],
    ['a reset request', () => requestPasswordReset('a@b.co'), SERVER_ERROR, 'Password reset failed: Internal Server Error'],
    ['a reset confirmation', () => confirmPasswordReset('u', 't', '12345678'), SERVER_ERROR, 'Password reset confirmation failed: Internal Server Error'],
    ['a reset confirmation, no answer', () => confirmPasswordReset('u', 't', '12345678'), 'network', 'Unable to connect to the server. Please check your connection.'],
  ] as const)('%s', async (_case, operation, answer, message) => {
    answerOnce(answer);
    await expect(operation()).rejects.toThrow(message);
  });

  it('sign-in asks for both fields before sending anything', async () => {
    const fetch = answerOnce({ status: 200, body: { token: 't' } });
    await expect(signInWithPassword('', 'pw')).rejects.toThrow('Email and password are required');
    expect(fetch).not.toHaveBeenCalled();
  });

  it.each([
    ['a refusal (401) forgets the token', { status: 401, body: {} }, null, 'unauthenticated'],
    ['a server failure keeps it', { status: 500, body: {} }, 'kept', 'authenticated'],
    ['no answer keeps it', 'network', 'kept', 'authenticated'],
  ] as const)('the browser status check: %s', async (_case, answer, stored, status) => {
    window.localStorage.setItem('pexalo_auth_token', 'kept');
    answerOnce(answer);
    const provider = new DesktopAuthProvider(false);
    await provider.checkAuthStatus();
    expect([window.localStorage.getItem('pexalo_auth_token'), provider.getAuthState().status]).toEqual([stored, status]);
  });
});

describe('the forms', () => {
  it('signs in with the form, keeps the token and goes to redirectTo', async () => {
    const fake = installFakeApi({ 'POST /api/auth/login/': { token: 'tok-1' } });
    const provider = await mount('/login?redirectTo=%2Fsettings%3Ftab%3Dapp', <LoginRoutePage />);
    await until(() => $('input[name="email"]') !== null);
    await click($('[data-account-submit]'));
    expect([$('[data-field-error="email"]')?.textContent, $('[data-field-error="password"]')?.textContent]).toEqual([
      'Please enter your e-mail address.',
      'Please enter your password.',
    ]);
    await type('email', 'ada@example');
    await click($('[data-account-submit]'));
    expect($('[data-field-error="email"]')?.textContent).toBe('Please enter a valid e-mail address.');
    expect(fake.requests).toEqual([]);

    await type('email', ' ada@example.com ');
    await type('password', 'secret');
    await click($('[data-account-submit]'));
    await until(() => window.location.pathname === '/settings');
    expect(fake.requests.map((r) => r.body)).toEqual([{ email: 'ada@example.com', password: 'secret' }]);
    expect(window.location.search).toBe('?tab=app');
    expect(window.localStorage.getItem('pexalo_auth_token')).toBe('tok-1');
    expect(provider.getAuthState()).toEqual({ status: 'authenticated', token: 'tok-1' });
  });

  it('shows the failure of a refused sign-in and stays signed out', async () => {
    installFakeApi({ 'POST /api/auth/login/': { status: 400, body: { detail: 'Invalid email or password.' } } });
    const provider = await mount('/login', <LoginRoutePage />);
    await until(() => $('input[name="email"]') !== null);
    await type('email', 'ada@example.com');
    await type('password', 'wrong');
    await click($('[data-account-submit]'));
    await until(() => $('[data-account-error]') !== null);
    expect($('[data-account-error]')?.textContent).toBe('Could not sign inInvalid email or password');
    expect(provider.getAuthState().status).toBe('unauthenticated');
  });

  const fillRegistration = async () => {
    await type('email', 'new@example.com');
    await type('name', 'New Person');
    await type('organization_name', 'Northwind');
  };

  it.each([
    ['register', '/register', <RegisterPage key="r" />, fillRegistration, 'password', 'POST /api/auth/register/', { token: 'tok' }],
    ['reset', '/reset-password?user_id=u1&token=t1', <ResetPasswordPage key="p" />, async () => {}, 'new_password', 'POST /api/auth/password-reset-confirm/', {}],
    ['invitation', '/accept-invite?token=inv', <AcceptInvitePage key="a" />, async () => {}, 'password', 'POST /api/auth/accept-invite/', { token: 'tok' }],
  ] as const)('the %s form refuses a password of 7 characters and sends one of 8', async (_form, url, page, fill, field, route, answer) => {
    const fake = installFakeApi({ [route]: answer as FakeAnswer });
    await mount(url, page);
    await until(() => $(`input[name="${field}"]`) !== null);
    await fill();
    await type(field, '1234567');
    await click($('[data-account-submit]'));
    expect($(`[data-field-error="${field}"]`)?.textContent).toBe('The password must have at least 8 characters.');
    expect(fake.requests).toEqual([]);
    await type(field, '12345678');
    await click($('[data-account-submit]'));
    await until(() => fake.requests.length === 1);
  });

  it('a new account in a browser is signed in and welcomed, with redirectTo carried along', async () => {
    installFakeApi({ 'POST /api/auth/register/': { status: 201, body: { token: 'tok-new' } } });
    await mount('/register?redirectTo=%2Fmemory', <RegisterPage />);
    await until(() => $('input[name="email"]') !== null);
    await fillRegistration();
    await type('password', 'long enough');
    await click($('[data-account-submit]'));
    await until(() => window.location.pathname === '/welcome');
    expect(new URLSearchParams(window.location.search).get('redirectTo')).toBe('/memory');
    expect(window.localStorage.getItem('pexalo_auth_token')).toBe('tok-new');
  });

  describe('inside the desktop app', () => {
    /** The native sign-in record behind the sign-in commands; `refuse` makes keeping a token fail. */
    function nativeRecord(refuse?: string) {
      let token: string | null = null;
      const shell = installFakeShell(async (cmd, args) => {
        if (cmd === 'get_current_api_url') return 'http://api.test';
        if (cmd === 'is_authenticated') return token !== null;
        if (cmd === 'get_stored_auth') return token === null ? null : [token, { id: 7 }];
        if (cmd === 'sign_in_with_token') {
          if (refuse) throw refuse;
          token = args.token as string;
          return null;
        }
        if (cmd === 'handle_login_completion' || cmd === 'plugin:event|emit_to') return null;
        throw `Command ${cmd} not found`;
      });
      return { commands: () => shell.calls().map((c) => c.cmd), shell };
    }

    const forms = [
      ['a new account', '/register?redirectTo=%2Fmemory', <RegisterPage key="r" />, fillRegistration, 'POST /api/auth/register/', { status: 201, body: { token: 'tok-new' } }],
      ['an accepted invitation', '/accept-invite?token=inv&redirectTo=%2Fmemory', <AcceptInvitePage key="a" />, async () => {}, 'POST /api/auth/accept-invite/', { token: 'tok-new' }],
    ] as const;

    /** Fills and sends the form of `url` in a signed-out desktop window; answers the window's provider. */
    async function submit(url: string, page: ReactNode, fill: () => Promise<void>, route: string, answer: unknown) {
      installFakeApi({ [route]: answer as FakeAnswer });
      const provider = await mount(url, page, new DesktopAuthProvider(true));
      await until(() => $('input[name="password"]') !== null && provider.getAuthState().status === 'unauthenticated');
      await fill();
      await type('password', 'long enough');
      await click($('[data-account-submit]'));
      return provider;
    }

    it.each(forms)('%s signs the app in through its sign-in record and continues to redirectTo', async (_case, url, page, fill, route, answer) => {
      const native = nativeRecord();
      const provider = await submit(url, page, fill, route, answer);
      await until(() => window.location.pathname === '/memory', 'moved on to redirectTo');
      expect(provider.getAuthState()).toEqual({ status: 'authenticated', token: 'tok-new' });
      const after = native.commands().slice(native.commands().indexOf('sign_in_with_token'));
      expect(after).toEqual(['sign_in_with_token', 'is_authenticated', 'get_stored_auth', 'handle_login_completion', 'plugin:event|emit_to']);
      expect(native.shell.calls().find((c) => c.cmd === 'sign_in_with_token')?.args).toEqual({ token: 'tok-new' });
      expect(native.shell.calls().at(-1)?.args).toEqual({ target: 'ask-pexalo-panel', event: 'auth-state-changed', payload: null });
      expect(JSON.stringify({ ...window.localStorage })).not.toContain('tok-new');
    });

    it.each(forms)('%s whose token cannot be kept says so and leaves the app signed out', async (_case, url, page, fill, route, answer) => {
      const refusal = 'Authentication error: Failed to verify user token: the service answered HTTP 502';
      const native = nativeRecord(refusal);
      const provider = await submit(url, page, fill, route, answer);
      await until(() => $('.account-error') !== null, 'the failure is shown');
      expect($('.account-error')?.textContent).toContain(refusal);
      expect(window.location.pathname).not.toBe('/memory');
      expect(provider.getAuthState().status).toBe('unauthenticated');
      expect(native.commands()).not.toContain('handle_login_completion');
    });
  });

  it.each([
    ['a reset link without user_id', '/reset-password?token=t1', <ResetPasswordPage key="p" />, 'reset-password-invalid'],
    ['a reset link without token', '/reset-password?user_id=u1', <ResetPasswordPage key="p" />, 'reset-password-invalid'],
    ['an invitation without token', '/accept-invite', <AcceptInvitePage key="a" />, 'accept-invite-invalid'],
  ])('%s shows the invalid-link view', async (_case, url, page, view) => {
    const fake = installFakeApi({});
    await mount(url, page);
    await until(() => $(`[data-account-view="${view}"]`) !== null);
    expect($('form')).toBeNull();
    expect(fake.requests).toEqual([]);
  });

  it('a reset moves to the sign-in page 2 s after it succeeded', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    installFakeApi({ 'POST /api/auth/password-reset-confirm/': {} });
    await mount('/reset-password?user_id=u1&token=t1', <ResetPasswordPage />);
    await type('new_password', 'a new password');
    await click($('[data-account-submit]'));
    for (let i = 0; i < 20 && !$('[data-account-view="reset-password-done"]'); i++) await act(() => vi.advanceTimersByTimeAsync(10));
    await act(() => vi.advanceTimersByTimeAsync(1900));
    expect(window.location.pathname).toBe('/reset-password');
    await act(() => vi.advanceTimersByTimeAsync(100));
    expect(window.location.pathname).toBe('/login');
  });

  it('offers no provider button without its client identifier, and says so once', () => {
    const warn = vi.mocked(console.warn);
    expect(offeredProviders({ clientIds: {}, redirectUri: 'http://x' })).toEqual([]);
    expect(offeredProviders({ clientIds: {}, redirectUri: 'http://x' })).toEqual([]);
    expect(offeredProviders({ clientIds: { microsoft: 'id' }, redirectUri: 'http://x' })).toEqual(['microsoft']);
    const lines = warn.mock.calls.map(([line]) => String(line)).filter((line) => line.startsWith('[OAuth]'));
    expect(lines.length).toBeLessThanOrEqual(2);
    expect(new Set(lines).size).toBe(lines.length);
  });
});

describe('the callbacks', () => {
  const CALENDAR = 'POST /api/calendar/connect/google/';

  it.each([
    ['an error from the provider', '?error=access_denied&code=c&state=s'],
    ['no code', '?state=s'],
    ['no state', '?code=c'],
  ])('%s shows the error view without a request', async (_case, query) => {
    const fake = installFakeApi({ [CALENDAR]: { source: 'web' } });
    await mount(`/auth/callback/calendar/google${query}`, <CalendarCallbackPage provider="google" />);
    await until(() => $('[data-callback-view="error"]') !== null);
    await settle();
    expect(fake.requests).toEqual([]);
  });

  it('posts the code once even when the page is drawn twice', async () => {
    const fake = installFakeApi({ [CALENDAR]: { source: 'mobile' } });
    await mount('/auth/callback/calendar/google?code=c1&state=s1', <CalendarCallbackPage provider="google" />);
    await mount('/auth/callback/calendar/google?code=c1&state=s1', <CalendarCallbackPage provider="google" />);
    await until(() => document.querySelectorAll('[data-callback-view="success"]').length === 2);
    expect(fake.requests.map((r) => [r.path, r.body])).toEqual([['/api/calendar/connect/google/', { code: 'c1', state: 's1' }]]);
  });

  it.each([
    ['calendar', <CalendarCallbackPage key="c" provider="outlook" />, 'POST /api/calendar/connect/outlook/', 'pexalo://calendar-connected', 'Your Microsoft calendar is now connected to Pexalo.'],
    ['Slack', <IntegrationCallbackPage key="s" integration="slack" />, 'POST /api/slack-oauth/connect/', 'pexalo://slack-connected', 'Slack is now connected to Pexalo.'],
    ['CRM', <IntegrationCallbackPage key="h" integration="salesforce" />, 'POST /api/crm-oauth/connect/salesforce/', 'pexalo://crm-connected', 'Salesforce is now connected to Pexalo.'],
  ])('%s: started in the desktop app, it opens the deep link; started on the web, it closes after 1.5 s', async (_case, page, route, link, text) => {
    const open = vi.spyOn(deepLinkOpener, 'open').mockImplementation(() => {});
    const close = vi.spyOn(window, 'close').mockImplementation(() => {});
    installFakeApi({ [route]: ({ body }: { body: unknown }) => ({ source: (body as { code: string }).code === 'd' ? 'desktop' : 'web' }) } as Record<string, FakeAnswer>);
    await mount('/cb?code=d&state=s', page);
    await until(() => $('[data-callback-view="success"]') !== null);
    expect(open.mock.calls).toEqual([[link]]);
    expect(document.body.textContent).toContain(text);
    expect(document.body.textContent).toContain('You can return to the Pexalo app.');

    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    await mount('/cb?code=w&state=s', page);
    for (let i = 0; i < 20 && document.querySelectorAll('[data-callback-view="success"]').length < 2; i++) await act(() => vi.advanceTimersByTimeAsync(10));
    await act(() => vi.advanceTimersByTimeAsync(1400));
    expect(close).not.toHaveBeenCalled();
    await act(() => vi.advanceTimersByTimeAsync(100));
    expect(close).toHaveBeenCalledTimes(1);
    expect(open).toHaveBeenCalledTimes(1);
  });
});

describe('the arcade confirmation', () => {
  const ROUTE = 'POST /api/integrations/arcade-verify-confirm/';

  it('in the desktop app sends nothing until the user confirms', async () => {
    installFakeShell(async (cmd) => {
      if (cmd === 'get_current_api_url') return 'http://api.test';
      if (cmd === 'get_stored_auth') return ['tok', null];
      throw `Command ${cmd} not found`;
    });
    const fake = installFakeApi({ [ROUTE]: { status: 'confirmed' } });
    await mount('/auth/arcade?flow_id=f1', <AuthArcadePage />, new DesktopAuthProvider(true));
    await until(() => $('[data-arcade-confirm]') !== null);
    await settle();
    expect(fake.requests).toEqual([]);
    await click($('[data-arcade-confirm]'));
    await until(() => $('[data-callback-view="success"]') !== null);
    expect(fake.requests.map((r) => [r.path, r.body])).toEqual([['/api/integrations/arcade-verify-confirm/', { flow_id: 'f1' }]]);
  });

  it('in a browser confirms at once and tells an open settings page', async () => {
    const fake = installFakeApi({ [ROUTE]: { status: 'confirmed' } });
    await mount('/auth/arcade?flow_id=f1', <AuthArcadePage />);
    await until(() => $('[data-callback-view="success"]') !== null);
    expect(fake.requests).toHaveLength(1);
    expect(Number(window.localStorage.getItem('pexalo:integration-connected'))).toBeGreaterThan(0);
  });

  it.each([401, 403])('a signed-out browser (%s) hands the flow to the desktop app', async (status) => {
    const open = vi.spyOn(deepLinkOpener, 'open').mockImplementation(() => {});
    installFakeApi({ [ROUTE]: { status, body: { detail: 'no' } } });
    await mount('/auth/arcade?flow_id=a%20b%2Fc', <AuthArcadePage />);
    await until(() => open.mock.calls.length === 1);
    expect(open.mock.calls[0]).toEqual(['pexalo://auth/arcade?flow_id=a%20b%2Fc']);
    expect(document.body.textContent).toContain('You can return to the Pexalo app.');
  });
});
