import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  EMIT_COMMAND,
  LISTEN_COMMAND,
  NOT_DESKTOP_ERROR,
  UNLISTEN_COMMAND,
  currentWindowLabel,
  emit,
  invoke,
  isDesktop,
  isDesktopShell,
  isMainWindow,
  listen,
  resetBridgeForTests,
  type ShellInfo,
} from './index';

const BASE = 'http://127.0.0.1:41234';
const SECRET = 's3cr&t/=';

function installShell(info: ShellInfo | undefined): void {
  if (info) window.__PEXALO__ = info;
  else delete window.__PEXALO__;
}

function installWebKit(postMessage: (message: unknown) => Promise<unknown>) {
  const spy = vi.fn(postMessage);
  window.webkit = { messageHandlers: { pexalo: { postMessage: spy } } };
  return spy;
}

/** Settles a promise into a comparable record. */
async function settle(p: Promise<unknown>): Promise<{ value: unknown } | { error: unknown }> {
  try {
    return { value: await p };
  } catch (error) {
    return { error };
  }
}

/** A minimal EventSource stand-in that the tests drive by hand. */
class FakeEventSource {
  static instances: FakeEventSource[] = [];
  readonly url: string;
  readonly handlers = new Map<string, ((event: MessageEvent) => void)[]>();
  closed = false;
  constructor(url: string) {
    this.url = url;
    FakeEventSource.instances.push(this);
  }
  addEventListener(name: string, handler: (event: MessageEvent) => void): void {
    const list = this.handlers.get(name) ?? [];
    list.push(handler);
    this.handlers.set(name, list);
  }
  close(): void {
    this.closed = true;
  }
  /** Delivers one SSE message with `event: name` and `data: data`. */
  fire(name: string, data: string): void {
    for (const h of this.handlers.get(name) ?? []) h(new MessageEvent(name, { data }));
  }
}

beforeEach(() => {
  resetBridgeForTests();
  FakeEventSource.instances = [];
  vi.stubGlobal('EventSource', FakeEventSource);
});

afterEach(() => {
  installShell(undefined);
  delete window.webkit;
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('without the desktop shell', () => {
  it('reports no desktop and the main window', () => {
    expect(isDesktop()).toBe(false);
    expect(isDesktopShell()).toBe(false);
    expect(currentWindowLabel()).toBeNull();
    expect(isMainWindow()).toBe(true);
  });

  it('rejects invoke with the plain not-desktop text', async () => {
    await expect(invoke('is_recording')).rejects.toBe(NOT_DESKTOP_ERROR);
    await expect(emit('locale-changed', 'de')).rejects.toBe(NOT_DESKTOP_ERROR);
  });

  it('makes listen a no-op that still returns an unlisten function', () => {
    const handler = vi.fn();
    const unlisten = listen('locale-changed', handler);
    expect(typeof unlisten).toBe('function');
    window.__PEXALO_EVENT__?.('locale-changed', '"de"');
    expect(handler).not.toHaveBeenCalled();
    expect(FakeEventSource.instances).toHaveLength(0);
    expect(() => unlisten()).not.toThrow();
  });

  it('defines the native event dispatcher at load', () => {
    expect(typeof window.__PEXALO_EVENT__).toBe('function');
  });
});

describe('window identity', () => {
  it.each([
    ['main', true],
    ['overlay', false],
    ['notification', false],
    ['ask-pexalo-panel', false],
    ['', true],
  ])('label %j → isMainWindow %s', (label, main) => {
    installShell({ label, transport: 'webkit' });
    expect(isDesktop()).toBe(true);
    expect(currentWindowLabel()).toBe(label === '' ? null : label);
    expect(isMainWindow()).toBe(main);
  });
});

describe('invoke over webkit', () => {
  beforeEach(() => installShell({ label: 'overlay', transport: 'webkit' }));

  const table: [string, () => Promise<unknown>, { value: unknown } | { error: unknown }][] = [
    ['ok with an object', () => Promise.resolve({ ok: true, value: { is_recording: true } }), { value: { is_recording: true } }],
    ['ok with false', () => Promise.resolve({ ok: true, value: false }), { value: false }],
    ['ok with null', () => Promise.resolve({ ok: true, value: null }), { value: null }],
    ['ok without value', () => Promise.resolve({ ok: true }), { value: null }],
    ['error text', () => Promise.resolve({ ok: false, error: 'Failed to hide window: gone' }), { error: 'Failed to hide window: gone' }],
    ['unknown command', () => Promise.resolve({ ok: false, error: 'Command nope not found' }), { error: 'Command nope not found' }],
    ['reply as JSON text', () => Promise.resolve('{"ok":true,"value":[1,2]}'), { value: [1, 2] }],
    ['handler rejects with text', () => Promise.reject('IPC refused'), { error: 'IPC refused' }],
    ['handler rejects with an Error', () => Promise.reject(new Error('boom')), { error: 'boom' }],
    ['reply without ok', () => Promise.resolve({ value: 1 }), { error: 'command cmd_x failed: unreadable reply from the desktop app' }],
    ['reply not JSON text', () => Promise.resolve('<html>'), { error: 'command cmd_x failed: unreadable reply from the desktop app' }],
    ['undefined reply', () => Promise.resolve(undefined), { error: 'command cmd_x failed: unreadable reply from the desktop app' }],
  ];

  it.each(table)('%s', async (_name, reply, expected) => {
    const post = installWebKit(reply);
    expect(await settle(invoke('cmd_x', { a: 1 }))).toEqual(expected);
    expect(post).toHaveBeenCalledWith({ cmd: 'cmd_x', args: { a: 1 } });
  });

  it('sends {} when there are no arguments', async () => {
    const post = installWebKit(() => Promise.resolve({ ok: true, value: true }));
    await invoke('is_recording');
    expect(post).toHaveBeenCalledWith({ cmd: 'is_recording', args: {} });
  });

  it('rejects with a string when the message handler is missing', async () => {
    const outcome = await settle(invoke('is_recording'));
    expect(outcome).toEqual({ error: expect.stringContaining('message handler is not available') });
  });

  it('emits through plugin:event|emit', async () => {
    const post = installWebKit(() => Promise.resolve({ ok: true, value: null }));
    await expect(emit('locale-changed', 'de')).resolves.toBeUndefined();
    await emit('auth-state-changed');
    expect(post.mock.calls).toEqual([
      [{ cmd: EMIT_COMMAND, args: { event: 'locale-changed', payload: 'de' } }],
      [{ cmd: EMIT_COMMAND, args: { event: 'auth-state-changed', payload: null } }],
    ]);
  });
});

describe('invoke over http', () => {
  beforeEach(() => installShell({ label: 'notification', transport: 'http', base: BASE, secret: SECRET }));

  const respond = (status: number, body: string) => () => Promise.resolve(new Response(body, { status }));

  const table: [string, () => Promise<Response>, { value: unknown } | { error: unknown }][] = [
    ['200 object', respond(200, '{"a":1}'), { value: { a: 1 } }],
    ['200 null', respond(200, 'null'), { value: null }],
    ['200 string', respond(200, '"en-US"'), { value: 'en-US' }],
    ['200 false', respond(200, 'false'), { value: false }],
    ['200 empty body', respond(200, ''), { value: null }],
    ['200 not JSON', respond(200, 'nope'), { error: 'command cmd_y failed: the answer is not JSON (HTTP 200)' }],
    ['400 JSON string', respond(400, '"invalid args `x` for command `cmd_y`: missing"'), { error: 'invalid args `x` for command `cmd_y`: missing' }],
    ['400 not a JSON string', respond(400, 'bad'), { error: 'bad' }],
    ['403', respond(403, 'forbidden'), { error: 'command cmd_y failed: HTTP 403: forbidden' }],
    ['404 empty', respond(404, ''), { error: 'command cmd_y failed: HTTP 404' }],
    ['500', respond(500, 'oops'), { error: 'command cmd_y failed: HTTP 500: oops' }],
    ['network failure', () => Promise.reject(new TypeError('Failed to fetch')), { error: 'command cmd_y failed: network error: Failed to fetch' }],
  ];

  it.each(table)('%s', async (_name, reply, expected) => {
    const fetchMock = vi.fn(reply);
    vi.stubGlobal('fetch', fetchMock);
    expect(await settle(invoke('cmd_y', { level: 'warn' }))).toEqual(expected);
    expect(fetchMock).toHaveBeenCalledTimes(1);
    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe(`${BASE}/ipc/cmd_y`);
    expect(init.method).toBe('POST');
    expect(init.headers).toEqual({
      'X-Bridge-Secret': SECRET,
      'X-Window-Label': 'notification',
      'Content-Type': 'application/json',
    });
    expect(init.body).toBe('{"level":"warn"}');
  });

  it('posts {} without arguments and keeps the command name in the path', async () => {
    const fetchMock = vi.fn(respond(200, 'null'));
    vi.stubGlobal('fetch', fetchMock);
    await emit('locale-changed', 'fr');
    await invoke('is_paused');
    const calls = fetchMock.mock.calls as unknown as [string, RequestInit][];
    expect(calls[0]?.[0]).toBe(`${BASE}/ipc/plugin:event|emit`);
    expect(calls[0]?.[1].body).toBe('{"event":"locale-changed","payload":"fr"}');
    expect(calls[1]?.[0]).toBe(`${BASE}/ipc/is_paused`);
    expect(calls[1]?.[1].body).toBe('{}');
  });
});

/** A shell that answers registrations with ids from 1 up; the commands it saw, in order. */
function installRegisteringShell(answer: (cmd: string, id: number) => Promise<unknown> = (_cmd, id) => Promise.resolve({ ok: true, value: id })) {
  let next = 1;
  return installWebKit((message) => {
    const { cmd } = message as { cmd: string };
    return cmd === LISTEN_COMMAND ? answer(cmd, next++) : Promise.resolve({ ok: true, value: null });
  });
}

/** Lets every settled promise's handlers run. */
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('events over webkit', () => {
  beforeEach(() => {
    installShell({ label: 'main', transport: 'webkit' });
    installRegisteringShell();
  });

  it('tells the shell once per name which events the page follows, and when it stops', async () => {
    const post = installRegisteringShell();
    const sent = () => post.mock.calls.map(([m]) => m);
    const a = listen('mic-level', vi.fn());
    const b = listen('mic-level', vi.fn());
    const other = listen('recording-finalized', vi.fn());
    expect(sent()).toEqual([
      { cmd: LISTEN_COMMAND, args: { event: 'mic-level' } },
      { cmd: LISTEN_COMMAND, args: { event: 'recording-finalized' } },
    ]);
    a();
    await flush();
    expect(sent()).toHaveLength(2);
    b();
    b();
    await flush();
    expect(sent().slice(2)).toEqual([{ cmd: UNLISTEN_COMMAND, args: { event: 'mic-level', eventId: 1 } }]);
    other();
    await flush();
    expect(sent().slice(3)).toEqual([{ cmd: UNLISTEN_COMMAND, args: { event: 'recording-finalized', eventId: 2 } }]);
  });

  it('a name followed again before its id came back keeps the new registration', async () => {
    const answers: ((value: unknown) => void)[] = [];
    const post = installRegisteringShell(() => new Promise((resolve) => answers.push(resolve)));
    const first = listen('mic-level', vi.fn());
    first();
    listen('mic-level', vi.fn());
    answers[0]?.({ ok: true, value: 1 });
    answers[1]?.({ ok: true, value: 2 });
    await flush();
    // Only the first registration is dropped; the shell keeps the second.
    expect(post.mock.calls.map(([m]) => m)).toEqual([
      { cmd: LISTEN_COMMAND, args: { event: 'mic-level' } },
      { cmd: LISTEN_COMMAND, args: { event: 'mic-level' } },
      { cmd: UNLISTEN_COMMAND, args: { event: 'mic-level', eventId: 1 } },
    ]);
  });

  it('a refused registration is logged, drops nothing later and still delivers what arrives', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const post = installRegisteringShell(() => Promise.resolve({ ok: false, error: 'Command plugin:event|listen is not allowed in window main' }));
    const handler = vi.fn();
    const unlisten = listen('ev', handler);
    window.__PEXALO_EVENT__?.('ev', '1');
    expect(handler).toHaveBeenCalledWith(1);
    unlisten();
    await flush();
    expect(error).toHaveBeenCalled();
    expect(post.mock.calls.map(([m]) => (m as { cmd: string }).cmd)).toEqual([LISTEN_COMMAND]);
  });

  it('fans a native event out to the listeners of its name', () => {
    const a = vi.fn();
    const b = vi.fn();
    const other = vi.fn();
    listen('recording-finalized', a);
    listen('recording-finalized', b);
    listen('recording-discarded', other);
    window.__PEXALO_EVENT__?.('recording-finalized', '{"meeting_id":"7"}');
    expect(a).toHaveBeenCalledWith({ meeting_id: '7' });
    expect(b).toHaveBeenCalledWith({ meeting_id: '7' });
    expect(other).not.toHaveBeenCalled();
    expect(FakeEventSource.instances).toHaveLength(0);
  });

  it.each([
    ['a text', '"de"', 'de'],
    ['a number', '3', 3],
    ['null', 'null', null],
    ['an empty text', '', null],
    ['no payload', undefined, null],
    ['a text with quotes and a script tag', JSON.stringify('</script><b>"x"</b>'), '</script><b>"x"</b>'],
  ])('parses %s', (_name, json, expected) => {
    const handler = vi.fn();
    listen('ev', handler);
    window.__PEXALO_EVENT__?.('ev', json);
    expect(handler).toHaveBeenCalledWith(expected);
  });

  it('drops a payload that is not JSON with a warning', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const handler = vi.fn();
    listen('ev', handler);
    window.__PEXALO_EVENT__?.('ev', '{not json');
    expect(handler).not.toHaveBeenCalled();
    expect(warn).toHaveBeenCalled();
  });

  it('stops delivering after unlisten, and unlisten twice is harmless', () => {
    const handler = vi.fn();
    const unlisten = listen('ev', handler);
    window.__PEXALO_EVENT__?.('ev', '1');
    unlisten();
    unlisten();
    window.__PEXALO_EVENT__?.('ev', '2');
    expect(handler.mock.calls).toEqual([[1]]);
  });

  it('registers the same handler twice independently', () => {
    const handler = vi.fn();
    const first = listen('ev', handler);
    listen('ev', handler);
    first();
    window.__PEXALO_EVENT__?.('ev', '1');
    expect(handler).toHaveBeenCalledTimes(1);
  });

  it('keeps delivering to the other listeners when one throws', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const good = vi.fn();
    listen('ev', () => {
      throw new Error('bad listener');
    });
    listen('ev', good);
    window.__PEXALO_EVENT__?.('ev', 'true');
    expect(good).toHaveBeenCalledWith(true);
    expect(error).toHaveBeenCalled();
  });

  it('lets a listener unlisten itself while the event is delivered', () => {
    const calls: string[] = [];
    const unlistenA = listen('ev', () => {
      calls.push('a');
      unlistenA();
    });
    listen('ev', () => calls.push('b'));
    window.__PEXALO_EVENT__?.('ev', 'null');
    window.__PEXALO_EVENT__?.('ev', 'null');
    expect(calls).toEqual(['a', 'b', 'b']);
  });
});

describe('events over http', () => {
  beforeEach(() => installShell({ label: 'overlay', transport: 'http', base: BASE, secret: SECRET }));

  it('opens one EventSource with the encoded secret and registers nothing through commands', () => {
    const fetchMock = vi.fn();
    vi.stubGlobal('fetch', fetchMock);
    listen('a', vi.fn())();
    expect(fetchMock).not.toHaveBeenCalled();
    listen('a', vi.fn());
    listen('b', vi.fn());
    listen('a', vi.fn());
    expect(FakeEventSource.instances).toHaveLength(1);
    expect(FakeEventSource.instances[0]?.url).toBe(`${BASE}/events?secret=${encodeURIComponent(SECRET)}`);
    expect([...(FakeEventSource.instances[0]?.handlers.keys() ?? [])]).toEqual(['a', 'b']);
    expect(FakeEventSource.instances[0]?.handlers.get('a')).toHaveLength(1);
  });

  it.each([
    ['no target', '{"target":null,"payload":{"x":1}}', true],
    ['absent target', '{"payload":{"x":1}}', true],
    ['own label', '{"target":"overlay","payload":{"x":1}}', true],
    ['another label', '{"target":"main","payload":{"x":1}}', false],
    ['data not JSON', 'nope', false],
  ])('message with %s → delivered %s', (_name, data, delivered) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const handler = vi.fn();
    listen('mic-usage-changed', handler);
    FakeEventSource.instances[0]?.fire('mic-usage-changed', data);
    if (delivered) expect(handler).toHaveBeenCalledWith({ x: 1 });
    else expect(handler).not.toHaveBeenCalled();
  });

  it('delivers a null payload when the payload is absent', () => {
    const handler = vi.fn();
    listen('main-window-shown', handler);
    FakeEventSource.instances[0]?.fire('main-window-shown', '{"target":null}');
    expect(handler).toHaveBeenCalledWith(null);
  });

  it('stops delivering after unlisten', () => {
    const handler = vi.fn();
    const unlisten = listen('ev', handler);
    unlisten();
    FakeEventSource.instances[0]?.fire('ev', '{"target":null,"payload":1}');
    expect(handler).not.toHaveBeenCalled();
  });

  it('also delivers events handed to the native dispatcher', () => {
    const handler = vi.fn();
    listen('ev', handler);
    window.__PEXALO_EVENT__?.('ev', '5');
    expect(handler).toHaveBeenCalledWith(5);
  });
});
