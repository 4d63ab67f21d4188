import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { storeAuthToken } from '../api';
import { resetClientStateForTests } from '../api/client';
import { ChatStream, CONNECTION_LOST, type StreamCallbacks } from './stream';

const API = 'http://api.test';
const frame = (event: object) => `data: ${JSON.stringify(event)}\n\n`;

/** One fake stream response whose headers and body chunks the test hands out when it likes. */
function fakeServer() {
  let body!: ReadableStreamDefaultController<Uint8Array>;
  let answer!: (response: Response) => void;
  const requests: { url: string; init: RequestInit }[] = [];
  const fetchMock = vi.fn((url: string, init: RequestInit) => {
    requests.push({ url, init });
    if (url.endsWith('/cancel')) return Promise.resolve(new Response('{}'));
    return new Promise<Response>((resolve, reject) => {
      init.signal?.addEventListener('abort', () => {
        const error = new DOMException('aborted', 'AbortError');
        reject(error);
        try {
          body?.error(error);
        } catch {
          // already closed
        }
      });
      answer = resolve;
    });
  });
  vi.stubGlobal('fetch', fetchMock);
  const encoder = new TextEncoder();
  return {
    requests,
    headers(runId = 'run-1', chatId: string | null = 'chat-1', status = 200) {
      const stream = new ReadableStream<Uint8Array>({ start: (c) => void (body = c) });
      const headers: Record<string, string> = {};
      if (runId) headers['X-Agui-Run-Id'] = runId;
      if (chatId) headers['X-Agui-Chat-Id'] = chatId;
      answer(new Response(status === 200 ? stream : 'nope', { status, headers }));
    },
    send: (text: string) => body.enqueue(encoder.encode(text)),
    end: () => body.close(),
    drop: () => body.error(new TypeError('network error')),
    cancels: () => requests.filter((r) => r.url.endsWith('/cancel')),
  };
}

function callbacks() {
  const settled = vi.fn();
  const cb: Required<StreamCallbacks> = { onStarted: vi.fn(), onError: vi.fn(), onSettled: settled };
  return cb;
}

const tick = () => new Promise((r) => setTimeout(r, 0));
const until = async (check: () => boolean) => {
  for (let i = 0; i < 200 && !check(); i++) await tick();
  expect(check()).toBe(true);
};

beforeEach(async () => {
  resetClientStateForTests();
  vi.stubEnv('VITE_PEXALO_API_BASE', API);
  window.localStorage.clear();
  await storeAuthToken('tok');
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.unstubAllEnvs();
});

describe('ChatStream', () => {
  it('sends the request, applies frames as they complete and settles once the body ends', async () => {
    const server = fakeServer();
    const stream = new ChatStream();
    const cb = callbacks();
    const done = stream.start({ message: 'Hi', chatId: 'chat-1', attachmentIds: ['a1'] }, cb);
    expect(stream.getState().status).toBe('starting');
    await until(() => server.requests.length === 1);
    const { url, init } = server.requests[0]!;
    expect(url).toBe(`${API}/api/chats/stream/`);
    expect(init.headers).toEqual({ Authorization: 'Token tok', 'Content-Type': 'application/json' });
    expect(JSON.parse(String(init.body))).toEqual({ chat_id: 'chat-1', message: 'Hi', thread_id: 'chat-1', attachment_ids: ['a1'] });

    server.headers();
    await until(() => (cb.onStarted as ReturnType<typeof vi.fn>).mock.calls.length === 1);
    expect(cb.onStarted).toHaveBeenCalledWith({ chatId: 'chat-1', runId: 'run-1' });
    const split = frame({ type: 'TEXT_MESSAGE_CONTENT', messageId: 'm', delta: 'Hello' });
    server.send(frame({ type: 'RUN_STARTED' }) + split.slice(0, 20));
    await until(() => stream.getState().status === 'running');
    expect(stream.getState().trace).toEqual([]);
    server.send(split.slice(20) + frame({ type: 'RUN_FINISHED' }));
    server.end();
    await done;
    expect(stream.getState().trace).toEqual([{ kind: 'text', id: 'm', text: 'Hello' }]);
    expect(stream.getState().status).toBe('finished');
    expect(cb.onSettled).toHaveBeenCalledExactlyOnceWith({ cancelled: false, cancelledBeforeAnyReply: false });
    expect(cb.onError).not.toHaveBeenCalled();
  });

  it('a new chat gets a fresh thread id and no chat_id', async () => {
    const server = fakeServer();
    void new ChatStream().start({ message: 'x', chatId: null });
    await until(() => server.requests.length === 1);
    const body = JSON.parse(String(server.requests[0]!.init.body));
    expect(body).not.toHaveProperty('chat_id');
    expect(body.thread_id).toMatch(/^[0-9a-f-]{36}$/);
  });

  it.each([
    ['a run id', 'run-7', 1],
    ['an empty run id', '', 0],
  ])('cancelled before the headers, sends the cancel once they bring %s', async (_, runId, cancels) => {
    const server = fakeServer();
    const stream = new ChatStream();
    const cb = callbacks();
    const done = stream.start({ message: 'x' }, cb);
    await until(() => server.requests.length === 1);
    stream.cancel();
    expect(stream.getState().status).toBe('idle');
    await tick();
    expect(server.cancels()).toHaveLength(0);
    server.headers(runId);
    await done;
    await until(() => server.cancels().length === cancels);
    if (cancels) expect(JSON.parse(String(server.cancels()[0]!.init.body))).toEqual({ run_id: 'run-7' });
    expect(server.cancels()[0]?.init.keepalive ?? true).toBe(true);
    expect(cb.onStarted).not.toHaveBeenCalled();
    expect(cb.onSettled).toHaveBeenCalledExactlyOnceWith({ cancelled: true, cancelledBeforeAnyReply: true });
  });

  it('cancelled after some answer, aborts at once, sends one cancel and keeps the answer finished', async () => {
    const server = fakeServer();
    const stream = new ChatStream();
    const cb = callbacks();
    const done = stream.start({ message: 'x' }, cb);
    await until(() => server.requests.length === 1);
    server.headers('run-2');
    server.send(frame({ type: 'RUN_STARTED' }) + frame({ type: 'TEXT_MESSAGE_CONTENT', delta: 'Partial' }));
    await until(() => stream.getState().trace.length === 1);
    stream.cancel();
    stream.cancel();
    await done;
    expect(stream.getState().status).toBe('finished');
    expect(server.requests[0]!.init.signal!.aborted).toBe(true);
    await until(() => server.cancels().length === 1);
    expect(cb.onError).not.toHaveBeenCalled();
    expect(cb.onSettled).toHaveBeenCalledExactlyOnceWith({ cancelled: true, cancelledBeforeAnyReply: false });
  });

  type Server = ReturnType<typeof fakeServer>;
  it.each([
    ['a status outside 2xx', (s: Server) => s.headers('r', null, 502)],
    [
      'a connection dropped mid-body',
      (s: Server) => {
        s.headers();
        s.send(frame({ type: 'RUN_STARTED' }));
        s.drop();
      },
    ],
  ])('%s ends the run in error and reports it', async (_, fail) => {
    const server = fakeServer();
    const stream = new ChatStream();
    const cb = callbacks();
    const done = stream.start({ message: 'x' }, cb);
    await until(() => server.requests.length === 1);
    fail(server);
    await done;
    expect(stream.getState()).toMatchObject({ status: 'error', error: CONNECTION_LOST });
    expect(cb.onError).toHaveBeenCalledOnce();
    expect(cb.onSettled).toHaveBeenCalledExactlyOnceWith({ cancelled: false, cancelledBeforeAnyReply: false });
  });

  it('settles nothing once its owner is gone', async () => {
    const server = fakeServer();
    const stream = new ChatStream();
    const cb = callbacks();
    const done = stream.start({ message: 'x' }, cb);
    await until(() => server.requests.length === 1);
    server.headers();
    stream.dispose();
    await done;
    expect(server.requests[0]!.init.signal!.aborted).toBe(true);
    expect(cb.onSettled).not.toHaveBeenCalled();
    expect(cb.onError).not.toHaveBeenCalled();
  });
});

