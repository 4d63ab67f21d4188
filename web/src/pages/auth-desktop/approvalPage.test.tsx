/**
 * The browser's approval page "/auth/desktop" through the whole root, outside the shell, with the service
 * answered by a stubbed fetch.
 */
import { act } from 'react';
import type { Root as ReactRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetBridgeForTests } from '../../bridge';
import { resetClientStateForTests } from '../../lib/api/client';
import { mountRoot } from '../../root/mount';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const API = 'http://127.0.0.1:8000';
const CODE = 'desk tok+/=';

let container: HTMLDivElement;
let root: ReactRoot | undefined;
let approve: { status: number; body: unknown };
let requests: { method: string; url: string; body: unknown; auth: string | null }[];

async function until(done: () => boolean): Promise<void> {
  for (let i = 0; i < 300 && !done(); i++) {
    await act(() => new Promise<void>((resolve) => setTimeout(resolve, 10)));
  }
  expect(done()).toBe(true);
}

const view = () => container.querySelector('[data-auth-view]')?.getAttribute('data-auth-view') ?? null;
const approvals = () => requests.filter((r) => r.url.endsWith('/api/auth/desktop-approve/'));

async function open(url: string): Promise<void> {
  window.history.replaceState(null, '', url);
  await act(async () => {
    root = mountRoot(container);
  });
}

beforeEach(() => {
  resetBridgeForTests();
  resetClientStateForTests();
  window.localStorage.clear();
  vi.stubEnv('VITE_PEXALO_API_BASE', API);
  requests = [];
  approve = { status: 200, body: { status: 'completed' } };
  vi.stubGlobal(
    'fetch',
    vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
      const url = String(input);
      const headers = new Headers(init?.headers);
      requests.push({
        method: init?.method ?? 'GET',
        url,
        body: typeof init?.body === 'string' ? JSON.parse(init.body) : null,
        auth: headers.get('Authorization'),
      });
      const answer = (body: unknown, status: number) =>
        new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });
      if (headers.get('Authorization') !== 'Token browser-tok') {
        return answer({ detail: 'Authentication credentials were not provided.' }, 401);
      }
      if (url.endsWith('/api/users/me/')) return answer({ id: 'u1', email: 'ada@example.com' }, 200);
      if (url.endsWith('/api/auth/desktop-approve/')) return answer(approve.body, approve.status);
      return answer({}, 404);
    }),
  );
  container = document.createElement('div');
  document.body.appendChild(container);
  for (const level of ['log', 'info', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {});
});

afterEach(async () => {
  await act(async () => root?.unmount());
  root = undefined;
  container.remove();
  vi.unstubAllGlobals();
  vi.unstubAllEnvs();
  vi.restoreAllMocks();
});

describe('approval page in a browser', () => {
  it('asks a signed-in user to approve and sends the approval only after the click', async () => {
    window.localStorage.setItem('pexalo_auth_token', 'browser-tok');
    await open(`/auth/desktop?code=${encodeURIComponent(CODE)}`);
    await until(() => view() === 'confirm');
    expect(container.textContent).toContain('ada@example.com');
    await act(() => new Promise<void>((resolve) => setTimeout(resolve, 50)));
    expect(approvals()).toEqual([]);

    const button = container.querySelector<HTMLButtonElement>('[data-action="approve"]')!;
    await act(async () => {
      button.click();
      button.click();
    });
    await until(() => view() === 'success');
    expect(approvals()).toEqual([
      { method: 'POST', url: `${API}/api/auth/desktop-approve/`, body: { desktop_auth_token: CODE }, auth: 'Token browser-tok' },
    ]);
    expect(container.textContent).toContain('Desktop App Authorized!');
  });

  it('shows the failure of the approval and does not retry', async () => {
    window.localStorage.setItem('pexalo_auth_token', 'browser-tok');
    approve = { status: 410, body: { detail: 'This sign-in request has expired.' } };
    await open('/auth/desktop?code=abc');
    await until(() => view() === 'confirm');
    await act(async () => container.querySelector<HTMLButtonElement>('[data-action="approve"]')!.click());
    await until(() => view() === 'error');
    expect(container.textContent).toContain('Failed to authorize the desktop app. Please try again.');
    expect(console.error).toHaveBeenCalledWith('Failed to approve desktop auth:', expect.anything());
    expect(approvals()).toHaveLength(1);
  });

  it('without a code shows the error and approves nothing', async () => {
    window.localStorage.setItem('pexalo_auth_token', 'browser-tok');
    await open('/auth/desktop');
    await until(() => view() === 'error');
    expect(container.textContent).toContain('No authorization code provided.');
    expect(approvals()).toEqual([]);
  });

  it('sends a signed-out browser to the web sign-in, which returns to the approval', async () => {
    await open('/auth/desktop?code=a%2Bb');
    await until(() => window.location.pathname === '/login');
    expect(new URLSearchParams(window.location.search).get('redirectTo')).toBe('/auth/desktop?code=a%2Bb');
    expect(approvals()).toEqual([]);
  });
});
