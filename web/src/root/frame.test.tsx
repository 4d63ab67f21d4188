import { act } from 'react';
import type { Root as ReactRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { dispatchNativeEvent, resetBridgeForTests } from '../bridge';
import { resetClientStateForTests } from '../lib/api/client';
import { installFakeApi } from '../lib/testing/api';
import { resetDataForTests, until } from '../lib/testing/render';
import { installFakeShell, removeFakeShell } from '../lib/testing/shell';
import { uninstallConsoleForwarderForTests } from './consoleForwarder';
import { mountRoot } from './mount';
import { navigate } from './router';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLDivElement;
let root: ReactRoot | undefined;

type Answer = unknown | ((args: Record<string, unknown>) => unknown);

const SHELL: Record<string, Answer> = {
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
  handle_logout: null,
  clear_auth: null,
  check_microphone_permission: true,
  check_screen_capture_permission: true,
  start_mic_monitoring_after_permissions: null,
  log_from_webview: null,
  get_current_api_url: 'http://api.test',
  set_user_context: null,
  set_ask_pexalo_panel_restriction: null,
  open_browser: null,
  'plugin:app|version': '1.2.3',
};

const USER = { id: 'u1', email: 'ada@example.com', name: 'Ada Lindqvist', organization_id: 'org1', is_admin: true, feature_flags: {} };

function api(user: Record<string, unknown> = USER, extra: Record<string, unknown> = {}) {
  return installFakeApi({
    'GET /api/users/me/': user,
    'GET /api/organizations/org1/settings/': { teamspaces_enabled: false },
    'GET /api/meetings/': { results: [], next: null },
    'GET /api/teamspaces/': [],
    ...extra,
  });
}

function desktop(answers: Record<string, Answer> = {}) {
  const all = { ...SHELL, ...answers };
  return installFakeShell((cmd, args) => {
    if (!(cmd in all)) throw `Command ${cmd} not found`;
    const answer = all[cmd];
    return typeof answer === 'function' ? (answer as (a: Record<string, unknown>) => unknown)(args) : answer;
  }, 'main');
}

async function mountAt(url: string): Promise<void> {
  window.history.replaceState(null, '', url);
  await act(async () => {
    root = mountRoot(container);
  });
}

const $ = (selector: string) => container.querySelector(selector);
const text = (selector: string) => $(selector)?.textContent ?? null;

/** What the window shows, in one word. */
function view(): string | null {
  if ($('[data-admin-gate="denied"]')) return 'access denied';
  if ($('[data-admin-gate="error"]')) return 'access error';
  if ($('[data-auth-view="login"]')) return 'sign-in';
  if ($('[data-callback-view]')) return `callback ${$('[data-callback-view]')?.getAttribute('data-callback-view')}`;
  if ($('.not-found-page')) return `404 ${text('.not-found-page h2')}`;
  if ($('.home-page')) return $('[data-app-layout]') ? 'layout /' : '/';
  const page =
    $('[data-memory-page]') ? '/memory' : $('[data-shared-page]') ? '/shared' : $('[data-team-page]') ? '/team' : $('[data-templates-page]') ? '/templates' : null;
  if (!page) return null;
  return $('[data-app-layout]') ? `layout ${page}` : page;
}

beforeEach(() => {
  resetBridgeForTests();
  resetDataForTests();
  resetClientStateForTests();
  window.localStorage.clear();
  container = document.createElement('div');
  document.body.appendChild(container);
  for (const level of ['log', 'info', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {});
});

afterEach(async () => {
  await act(async () => root?.unmount());
  root = undefined;
  container.remove();
  uninstallConsoleForwarderForTests();
  removeFakeShell();
  vi.unstubAllGlobals();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('routes of the main window', () => {
  it.each([
    ['/', true, true, 'layout /', '/'],
    ['/templates/', true, true, 'layout /templates', '/templates/'],
    ['/team', true, true, 'layout /team', '/team'],
    ['/team', true, false, 'access denied', '/team'],
    ['/graph?x=1', true, true, 'layout /memory', '/memory?x=1'],
    ['/open-loops?state=open&q=a%20b', true, true, 'layout /memory', '/memory?state=open&q=a%20b'],
    ['/made/up', true, true, '404 This page could not be found.', '/made/up'],
    ['/shared?id=4', false, false, '/shared', '/shared?id=4'],
    ['/auth/callback/calendar/google?code=1', false, false, 'callback error', '/auth/callback/calendar/google?code=1'],
    ['/auth/callback/slack?code=1', false, false, 'sign-in', '/auth/callback/slack?code=1'],
    ['/agents', false, false, 'sign-in', '/agents'],
  ])('%s (signed in: %s, administrator: %s) shows %s', async (url, signedIn, admin, expected, finalUrl) => {
    desktop(signedIn ? {} : { is_authenticated: false });
    api({ ...USER, is_admin: admin, feature_flags: { open_loops: true } });
    await mountAt(url);
    await until(() => view() === expected, `view of ${url}: ${view()}`);
    expect(`${window.location.pathname}${window.location.search}`).toBe(finalUrl);
    if (expected.startsWith('404')) expect(document.title).toBe('404: This page could not be found.');
    if (expected === 'layout /memory') expect(document.title).toBe('Memory');
  });
});

describe('the application layout', () => {
  it('draws the signed-in user in the sidebar and sends the ask panel restriction from the flags', async () => {
    const shell = desktop();
    api({ ...USER, feature_flags: { ask_pexalo_panel: false, graph_view: true } });
    await mountAt('/');
    await until(() => text('.account-name') === 'Ada Lindqvist');
    expect(text('.account-email')).toBe('ada@example.com');
    expect(text('.avatar')).toBe('A');
    expect([...container.querySelectorAll('[data-sidebar-entry]')].map((e) => e.getAttribute('data-sidebar-entry'))).toEqual([
      'home',
      'ask_pexalo',
      'memory',
      'agents',
      'help_center',
      'contact_support',
    ]);
    expect($('[data-sidebar-entry="home"]')?.getAttribute('aria-current')).toBe('page');
    await until(() => shell.calls().some((c) => c.cmd === 'set_ask_pexalo_panel_restriction'));
    expect(shell.calls().filter((c) => c.cmd === 'set_ask_pexalo_panel_restriction').map((c) => c.args)).toEqual([{ restricted: true }]);
    expect(shell.calls().find((c) => c.cmd === 'set_user_context')?.args).toEqual({
      userId: 'u1',
      username: 'Ada Lindqvist',
      email: 'ada@example.com',
    });
  });

  it('follows the ask panel hand-over unless already on the ask page', async () => {
    desktop();
    api();
    await mountAt('/templates');
    await until(() => view() === 'layout /templates');
    await act(async () => dispatchNativeEvent('navigate-to-ask-pexalo', 'null'));
    await until(() => window.location.pathname === '/ask-pexalo');
    const length = window.history.length;
    await act(async () => dispatchNativeEvent('navigate-to-ask-pexalo', 'null'));
    expect(window.history.length).toBe(length);
  });

  it('lists recent meetings with their status markers and the current one, and "see all" by page', async () => {
    desktop();
    const fake = api(USER, {
      'GET /api/meetings/': {
        results: [
          { id: 'm1', title: 'Weekly sync', meeting_status: 'pending' },
          { id: 'm2', title: null, meeting_status: 'processing' },
          { id: 'm3', title: 'Retro', meeting_status: 'completed' },
        ],
        next: null,
      },
    });
    await mountAt('/meetings/detail?id=m3');
    await until(() => container.querySelectorAll('[data-meeting-id]').length === 3);
    const rows = [...container.querySelectorAll('[data-meeting-id]')].map((row) => [
      row.textContent,
      row.querySelector('.status-dot')?.getAttribute('title') ?? null,
      row.getAttribute('aria-current'),
    ]);
    expect(rows).toEqual([
      ['Weekly sync', 'In progress', null],
      ['Untitled meeting', 'Processing', null],
      ['Retro', null, 'page'],
    ]);
    expect(fake.requests.find((r) => r.path === '/api/meetings/')?.query.get('page_size')).toBe('5');

    await act(async () => navigate('/agents'));
    await act(async () => ($('.sidebar-see-all') as HTMLButtonElement).click());
    expect(`${window.location.pathname}${window.location.hash}`).toBe('/#meetings');
    await until(() => document.getElementById('meetings') !== null, 'the home page list');
    const target = document.getElementById('meetings')!;
    target.scrollIntoView = vi.fn();
    await act(async () => ($('.sidebar-see-all') as HTMLButtonElement).click());
    expect(target.scrollIntoView).toHaveBeenCalledWith({ behavior: 'smooth' });
  });

  it('shows teamspaces only while the organization has them on', async () => {
    desktop();
    api(USER, {
      'GET /api/organizations/org1/settings/': { teamspaces_enabled: true },
      'GET /api/teamspaces/': [
        { id: 't1', name: 'Product', icon: 'rocket' },
        { id: 't2', name: 'Odd', icon: 'no-such-icon' },
      ],
    });
    await mountAt('/teamspaces/detail?id=t2');
    await until(() => container.querySelectorAll('[data-teamspace-id]').length === 2);
    expect([...container.querySelectorAll('[data-teamspace-id]')].map((a) => [a.textContent, a.getAttribute('aria-current')])).toEqual([
      ['Product', null],
      ['Odd', 'page'],
    ]);
  });

  it('re-checks the sign-in on "auth-state-changed": fetches the user again after a good check, drops it after a failed one', async () => {
    let signedIn = true;
    desktop({ is_authenticated: () => signedIn });
    const fake = api();
    await mountAt('/');
    await until(() => text('.account-name') === 'Ada Lindqvist');
    expect(fake.count('/api/users/me/')).toBe(1);

    await act(async () => dispatchNativeEvent('auth-state-changed', 'null'));
    await until(() => fake.count('/api/users/me/') === 2);

    signedIn = false;
    await act(async () => dispatchNativeEvent('auth-state-changed', 'null'));
    await until(() => view() === 'sign-in');
    expect(fake.count('/api/users/me/')).toBe(2);
  });

  it('signs out from the account menu without fetching anything again', async () => {
    const shell = desktop();
    const fake = api();
    await mountAt('/');
    await until(() => text('.account-name') === 'Ada Lindqvist');
    const trigger = $('[data-account-menu-trigger]') as HTMLButtonElement;
    await act(async () => {
      trigger.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    });
    await until(() => document.querySelector('[data-menu-entry="sign_out"]') !== null);
    expect([...document.querySelectorAll('[data-menu-entry]')].map((e) => e.getAttribute('data-menu-entry'))).toEqual([
      'settings',
      'team',
      'privacy_policy',
      'terms_of_service',
      'share_feedback',
      'sign_out',
    ]);
    const before = fake.requests.length;
    await act(async () => (document.querySelector('[data-menu-entry="sign_out"]') as HTMLElement).click());
    await until(() => view() === 'sign-in');
    expect(shell.calls().map((c) => c.cmd)).toEqual(expect.arrayContaining(['handle_logout', 'clear_auth']));
    expect(fake.requests.length).toBe(before);
  });
});
