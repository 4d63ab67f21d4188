import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetClientStateForTests } from '../api/client';
import { resetErrorReportingForTests } from '../errorReporting';
import { installFakeShell, removeFakeShell } from '../testing/shell';
import { render, resetDataForTests, settle, until, type Rendered } from '../testing/render';
import {
  dropAllWithoutRefetch,
  dropAndRefetchAll,
  invalidateApiData,
  keysStartingWith,
  useApiData,
  useCurrentUser,
  type ApiKey,
} from './index';

let view: Rendered | undefined;

function Probe({ apiKey, fetcher, name }: { apiKey: ApiKey | null; fetcher: () => Promise<unknown>; name: string }) {
  const { data, error, isLoading } = useApiData(apiKey, fetcher);
  const state = isLoading ? 'loading' : error ? `error:${(error as Error).message}` : data === undefined ? 'none' : `data:${JSON.stringify(data)}`;
  return <div data-probe={name}>{state}</div>;
}

const probe = (name: string) => view!.container.querySelector(`[data-probe="${name}"]`)?.textContent;

beforeEach(() => {
  resetDataForTests();
  resetClientStateForTests();
  window.localStorage.clear();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(async () => {
  await view?.unmount();
  view = undefined;
  removeFakeShell();
  resetErrorReportingForTests();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('useApiData', () => {
  it('retries a failed fetch 3 times, 5000 ms apart at first and doubling, logging each failure with its key', async () => {
    vi.useFakeTimers();
    const fetcher = vi.fn().mockRejectedValue(new Error('boom'));
    view = await render(<Probe name="a" apiKey="/api/things" fetcher={fetcher} />);
    await settle();
    expect(fetcher).toHaveBeenCalledTimes(1);
    for (const [wait, calls] of [[5000, 2], [10000, 3], [20000, 4]] as const) {
      await act(async () => void (await vi.advanceTimersByTimeAsync(wait - 1)));
      expect(fetcher).toHaveBeenCalledTimes(calls - 1);
      await act(async () => void (await vi.advanceTimersByTimeAsync(1)));
      expect(fetcher).toHaveBeenCalledTimes(calls);
    }
    await act(async () => void (await vi.advanceTimersByTimeAsync(120_000)));
    expect(fetcher).toHaveBeenCalledTimes(4);
    expect(probe('a')).toBe('error:boom');
    const logged = vi.mocked(console.error).mock.calls.filter(([text]) => String(text).includes('/api/things'));
    expect(logged).toHaveLength(4);
    expect(logged[0]).toEqual(['[useApiData] /api/things failed:', 'boom']);
  });

  it('shares one fetch between users of a key, fetches nothing without a key, and keeps text and list keys apart', async () => {
    const fetcher = vi.fn(async () => 'one');
    const listFetcher = vi.fn(async () => 'list');
    const never = vi.fn(async () => 'never');
    view = await render(
      <>
        <Probe name="a" apiKey="meetings" fetcher={fetcher} />
        <Probe name="b" apiKey="meetings" fetcher={fetcher} />
        <Probe name="c" apiKey={['meetings']} fetcher={listFetcher} />
        <Probe name="d" apiKey={null} fetcher={never} />
      </>,
    );
    await until(() => probe('a') === 'data:"one"' && probe('b') === 'data:"one"' && probe('c') === 'data:"list"');
    expect(fetcher).toHaveBeenCalledTimes(1);
    expect(listFetcher).toHaveBeenCalledTimes(1);
    expect(never).not.toHaveBeenCalled();
    expect(probe('d')).toBe('none');
  });

  it('invalidates by exact key and by a test over all keys', async () => {
    const counts: Record<string, number> = {};
    const fetcherFor = (key: string) => async () => (counts[key] = (counts[key] ?? 0) + 1);
    view = await render(
      <>
        <Probe name="m" apiKey="/api/meetings/1" fetcher={fetcherFor('m')} />
        <Probe name="s" apiKey="/api/meetings/1/status" fetcher={fetcherFor('s')} />
        <Probe name="u" apiKey="/api/users/me" fetcher={fetcherFor('u')} />
        <Probe name="l" apiKey={['meetings', 'recent-sidebar']} fetcher={fetcherFor('l')} />
      </>,
    );
    await until(() => probe('m') === 'data:1' && probe('s') === 'data:1' && probe('u') === 'data:1' && probe('l') === 'data:1');

    await act(() => invalidateApiData('/api/meetings/1'));
    await until(() => probe('m') === 'data:2');
    expect(counts).toEqual({ m: 2, s: 1, u: 1, l: 1 });

    await act(() => invalidateApiData(keysStartingWith('/api/meetings')));
    await until(() => probe('m') === 'data:3' && probe('s') === 'data:2');
    await act(() => invalidateApiData(['meetings', 'recent-sidebar']));
    await until(() => probe('l') === 'data:2');
    expect(counts).toEqual({ m: 3, s: 2, u: 1, l: 2 });
  });

  it('after a sign-in check drops every record and fetches again; at sign-out drops without fetching', async () => {
    let n = 0;
    const fetcher = vi.fn(async () => ++n);
    view = await render(<Probe name="a" apiKey="/api/users/me" fetcher={fetcher} />);
    await until(() => probe('a') === 'data:1');

    await act(() => dropAndRefetchAll());
    await until(() => probe('a') === 'data:2');

    await act(() => dropAllWithoutRefetch());
    await until(() => probe('a') === 'none');
    await settle();
    expect(fetcher).toHaveBeenCalledTimes(2);
  });

  it('configures the client before each fetch, so a sign-out and a new token reach the next request', async () => {
    const seen: (string | null)[] = [];
    const fetcher = vi.fn(async () => {
      const { ApiClientConfig } = await import('../api/request');
      seen.push((ApiClientConfig.HEADERS as Record<string, string>).Authorization ?? null);
      return seen.length;
    });
    window.localStorage.setItem('pexalo_auth_token', 'tok-1');
    view = await render(<Probe name="a" apiKey="/api/x" fetcher={fetcher} />);
    await until(() => probe('a') === 'data:1');
    window.localStorage.setItem('pexalo_auth_token', 'tok-2');
    await act(() => invalidateApiData('/api/x'));
    await until(() => probe('a') === 'data:2');
    expect(seen).toEqual(['Token tok-1', 'Token tok-2']);
  });
});

describe('useCurrentUser', () => {
  function User() {
    const { data } = useCurrentUser();
    return <div data-probe="user">{data?.name ?? '-'}</div>;
  }

  it('hands every loaded user to the native error reporting and refetches when the window regains focus', async () => {
    const shell = installFakeShell((cmd) => {
      if (cmd === 'get_current_api_url') return 'http://api.test';
      if (cmd === 'get_stored_auth') return ['tok', {}];
      if (cmd === 'set_user_context') return null;
      throw `Command ${cmd} not found`;
    });
    vi.useFakeTimers({ toFake: ['Date'] });
    const answers = [
      { id: 'u1', email: 'ada@example.com', name: 'Ada' },
      { id: 'u1', email: 'ada@example.com' },
    ];
    const fetch = vi.fn(async (url: string) => {
      const body = answers.shift();
      if (!body) throw new Error('no more answers');
      expect(url).toBe('http://api.test/api/users/me/');
      return new Response(JSON.stringify(body), { status: 200, headers: { 'Content-Type': 'application/json' } });
    });
    vi.stubGlobal('fetch', fetch);
    view = await render(<User />);
    await until(() => probe('user') === 'Ada');

    vi.setSystemTime(Date.now() + 3000);
    await act(async () => void window.dispatchEvent(new Event('visibilitychange')));
    await until(() => fetch.mock.calls.length === 2);
    await until(() => shell.calls().filter((c) => c.cmd === 'set_user_context').length === 2);
    const handed = shell.calls().filter((c) => c.cmd === 'set_user_context').map((c) => c.args);
    expect(handed).toEqual([
      { userId: 'u1', username: 'Ada', email: 'ada@example.com' },
      { userId: 'u1', username: null, email: 'ada@example.com' },
    ]);
  });
});
