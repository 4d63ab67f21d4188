import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, removeFakeShell } from '../testing/shell';
import {
  clearApiBaseUrlCache,
  configure,
  reconfigure,
  resetApiConfiguration,
  resetClientStateForTests,
  resolveApiBaseUrl,
  resolveAuthToken,
  setCachedAuthToken,
} from './client';
import { setApiErrorReporter, type ErrorReport } from './reporting';
import { ApiClientConfig } from './request';
import { AUTH_TOKEN_STORAGE_KEY, clearStoredAuthToken, getStoredAuthToken, storeAuthToken } from './tokenStorage';

const PRODUCTION = 'https://api.pexalo.example';
const NATIVE = 'http://127.0.0.1:8000';

/** A shell whose `get_current_api_url` and `get_stored_auth` answer from these variables. */
function shellWith(state: { api?: () => unknown; stored?: () => unknown }) {
  return installFakeShell((cmd) => {
    if (cmd === 'get_current_api_url') return state.api ? state.api() : NATIVE;
    if (cmd === 'get_stored_auth') return state.stored ? state.stored() : null;
    return null;
  });
}

let reports: [unknown, ErrorReport][];

beforeEach(() => {
  resetClientStateForTests();
  window.localStorage.clear();
  reports = [];
  setApiErrorReporter((error, report) => reports.push([error, report]));
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'log').mockImplementation(() => {});
});

afterEach(() => {
  removeFakeShell();
  setApiErrorReporter(null);
  vi.unstubAllEnvs();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const commands = (shell: ReturnType<typeof installFakeShell>) => shell.calls().map((c) => c.cmd);

describe('the API base address', () => {
  it('in the shell is asked of the native side once per page, even by concurrent callers', async () => {
    const shell = shellWith({});
    expect(await Promise.all([resolveApiBaseUrl(), resolveApiBaseUrl(), resolveApiBaseUrl()])).toEqual([
      NATIVE,
      NATIVE,
      NATIVE,
    ]);
    expect(await resolveApiBaseUrl()).toBe(NATIVE);
    expect(commands(shell)).toEqual(['get_current_api_url']);
  });

  it('stays the production address after a native failure until the cache is cleared', async () => {
    let fail = true;
    const shell = shellWith({
      api: () => {
        if (fail) throw 'settings store unavailable';
        return NATIVE;
      },
    });
    expect(await resolveApiBaseUrl()).toBe(PRODUCTION);
    expect(reports).toEqual([
      ['settings store unavailable', { level: 'warning', tags: { category: 'api', operation: 'get_current_api_url' } }],
    ]);
    fail = false;
    expect(await resolveApiBaseUrl()).toBe(PRODUCTION);
    clearApiBaseUrlCache();
    expect(await resolveApiBaseUrl()).toBe(NATIVE);
    expect(commands(shell)).toEqual(['get_current_api_url', 'get_current_api_url']);
  });

  it('is the production address when the native answer is not an address', async () => {
    shellWith({ api: () => null });
    expect(await resolveApiBaseUrl()).toBe(PRODUCTION);
    expect(console.error).toHaveBeenCalledWith('Error getting API base URL:', expect.any(Error));
    expect(reports[0]![1]).toEqual({ level: 'error', tags: { category: 'api', operation: 'get_api_base_url' } });
  });

  it.each([
    ['the build address when there is one', 'http://127.0.0.1:9999', 'http://127.0.0.1:9999'],
    ['the production address otherwise', '', PRODUCTION],
  ])('in a browser is %s', async (_name, setting, expected) => {
    vi.stubEnv('VITE_PEXALO_API_BASE', setting);
    expect(await resolveApiBaseUrl()).toBe(expected);
  });

  it('is a build setting for production', async () => {
    vi.stubEnv('VITE_PEXALO_PRODUCTION_API_ORIGIN', 'https://api.other.example');
    expect(await resolveApiBaseUrl()).toBe('https://api.other.example');
  });
});

describe('clearing the cached address', () => {
  function pendingShell() {
    const answers: ((url: string) => void)[] = [];
    const shell = installFakeShell((cmd) =>
      cmd === 'get_current_api_url' ? new Promise<string>((resolve) => answers.push(resolve)) : null,
    );
    return { shell, answers };
  }

  it('waits 1000 ms while a lookup runs, then clears once none runs', async () => {
    vi.useFakeTimers();
    const { shell, answers } = pendingShell();
    const first = resolveApiBaseUrl();
    await vi.waitFor(() => expect(answers).toHaveLength(1));
    clearApiBaseUrlCache();
    expect(console.log).toHaveBeenCalledWith('API requests in flight, deferring cache clear');
    answers[0]!('http://first.test');
    expect(await first).toBe('http://first.test');
    expect(await resolveApiBaseUrl()).toBe('http://first.test');
    await vi.advanceTimersByTimeAsync(1000);
    const second = resolveApiBaseUrl();
    await vi.waitFor(() => expect(answers).toHaveLength(2));
    answers[1]!('http://second.test');
    expect(await second).toBe('http://second.test');
    expect(commands(shell)).toEqual(['get_current_api_url', 'get_current_api_url']);
  });

  it('keeps the cache when a lookup still runs 1000 ms later', async () => {
    vi.useFakeTimers();
    const { answers } = pendingShell();
    const first = resolveApiBaseUrl();
    await vi.waitFor(() => expect(answers).toHaveLength(1));
    clearApiBaseUrlCache();
    await vi.advanceTimersByTimeAsync(1000);
    answers[0]!('http://first.test');
    await first;
    expect(await resolveApiBaseUrl()).toBe('http://first.test');
    expect(answers).toHaveLength(1);
  });
});

describe('the user token', () => {
  it('in the shell is the first element of the stored record, then held in memory', async () => {
    const shell = shellWith({ stored: () => ['tok-1', { id: 'u1' }] });
    expect(await resolveAuthToken()).toBe('tok-1');
    expect(await resolveAuthToken()).toBe('tok-1');
    expect(commands(shell)).toEqual(['get_stored_auth']);
  });

  it.each([
    ['no record', () => null],
    ['an empty record', () => []],
    ['an empty token', () => ['', {}]],
  ])('in the shell is none for %s', async (_name, stored) => {
    shellWith({ stored });
    expect(await resolveAuthToken()).toBeNull();
  });

  it('in the shell is none, with a log line, when the record cannot be read', async () => {
    shellWith({
      stored: () => {
        throw 'Failed to load stored auth data: broken';
      },
    });
    expect(await resolveAuthToken()).toBeNull();
    expect(console.error).toHaveBeenCalledWith('Failed to get auth token:', 'Failed to load stored auth data: broken');
  });

  it('in the shell follows sign-in and sign-out of the sign-in provider', async () => {
    shellWith({ stored: () => ['stored'] });
    setCachedAuthToken('fresh');
    expect(await resolveAuthToken()).toBe('fresh');
    setCachedAuthToken(null);
    expect(await resolveAuthToken()).toBe('stored');
  });

  it('in the shell is not brought back by a read that a sign-out overtook', async () => {
    let answer: ((value: unknown) => void) | undefined;
    installFakeShell((cmd) => (cmd === 'get_stored_auth' ? new Promise((resolve) => (answer = resolve)) : null));
    const read = resolveAuthToken();
    await vi.waitFor(() => expect(answer).toBeDefined());
    setCachedAuthToken(null);
    answer!(['old-token']);
    expect(await read).toBeNull();
  });

  it('in a browser is read from local storage on every call', async () => {
    expect(await resolveAuthToken()).toBeNull();
    window.localStorage.setItem(AUTH_TOKEN_STORAGE_KEY, 'browser-token');
    expect(await resolveAuthToken()).toBe('browser-token');
    window.localStorage.removeItem(AUTH_TOKEN_STORAGE_KEY);
    expect(await resolveAuthToken()).toBeNull();
  });
});

describe('token storage', () => {
  it('in the shell writes locally and removes through clear_auth', async () => {
    const shell = shellWith({});
    await storeAuthToken('t');
    expect(window.localStorage.getItem(AUTH_TOKEN_STORAGE_KEY)).toBe('t');
    await storeAuthToken(null);
    await clearStoredAuthToken();
    expect(commands(shell)).toEqual(['clear_auth', 'clear_auth']);
  });

  it('in a browser writes, reads and removes local storage', async () => {
    await storeAuthToken('t');
    expect(await getStoredAuthToken()).toBe('t');
    await clearStoredAuthToken();
    expect(await getStoredAuthToken()).toBeNull();
    await storeAuthToken('u');
    await storeAuthToken(null);
    expect(window.localStorage.getItem(AUTH_TOKEN_STORAGE_KEY)).toBeNull();
  });

  it.each([
    ['store', () => storeAuthToken('t'), 'Failed to store auth token:'],
    ['clear', () => clearStoredAuthToken(), 'Failed to clear auth token:'],
  ])('logs a failed %s and goes on', async (_name, action, line) => {
    installFakeShell(() => {
      throw 'no store';
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota');
    });
    await expect(action()).resolves.toBeUndefined();
    expect(console.error).toHaveBeenCalledWith(line, expect.anything());
  });
});

describe('configure', () => {
  it('applies the address and the token', async () => {
    shellWith({ stored: () => ['tok'] });
    await configure();
    expect(ApiClientConfig.BASE).toBe(NATIVE);
    expect(ApiClientConfig.HEADERS).toEqual({ Authorization: 'Token tok' });
    expect(ApiClientConfig.WITH_CREDENTIALS).toBe(false);
    expect(ApiClientConfig.TOKEN).toBeFalsy();
  });

  it('without a token sets no headers at all', async () => {
    shellWith({});
    await configure();
    expect(ApiClientConfig.HEADERS).toEqual({});
  });

  it('leaves the configuration untouched when nothing changed, and applies a sign-in in between', async () => {
    shellWith({});
    await configure();
    const before = ApiClientConfig.HEADERS;
    await configure();
    expect(ApiClientConfig.HEADERS).toBe(before);
    setCachedAuthToken('signed-in');
    await configure();
    expect(ApiClientConfig.HEADERS).toEqual({ Authorization: 'Token signed-in' });
  });

  it('runs one first configuration for concurrent callers', async () => {
    const shell = shellWith({ stored: () => ['tok'] });
    await Promise.all([configure(), configure(), configure()]);
    expect(commands(shell).sort()).toEqual(['get_current_api_url', 'get_stored_auth']);
  });

  it('applies afresh after a reset, and picks up a sign-out in a browser', async () => {
    window.localStorage.setItem(AUTH_TOKEN_STORAGE_KEY, 'b');
    await configure();
    const before = ApiClientConfig.HEADERS;
    resetApiConfiguration();
    await configure();
    expect(ApiClientConfig.HEADERS).not.toBe(before);
    window.localStorage.removeItem(AUTH_TOKEN_STORAGE_KEY);
    await reconfigure();
    expect(ApiClientConfig.HEADERS).toEqual({});
  });
});
