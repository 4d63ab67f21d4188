import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CancelError, InvalidIdError } from './errors';
import { ApiError } from './errors';
import { sendApiRequest, type ApiRequestConfig, type ApiRequestOptions } from './request';

const BASE = 'http://api.test';

function config(overrides: Partial<ApiRequestConfig> = {}): ApiRequestConfig {
  return {
    BASE,
    VERSION: '1.0.0',
    WITH_CREDENTIALS: false,
    CREDENTIALS: 'include',
    HEADERS: {},
    ...overrides,
  };
}

interface Sent {
  url: string;
  init: RequestInit;
  headers: Headers;
}

/** Replaces fetch; every call is recorded and answered by `answer`. */
function stubFetch(answer: (url: string) => Response | Promise<Response> = () => new Response(null, { status: 204 })) {
  const sent: Sent[] = [];
  const fetchMock = vi.fn(async (input: RequestInfo | URL, init: RequestInit = {}) => {
    const url = String(input);
    sent.push({ url, init, headers: new Headers(init.headers) });
    return answer(url);
  });
  vi.stubGlobal('fetch', fetchMock);
  return { sent, fetchMock };
}

function json(status: number, body: unknown, statusText = ''): Response {
  return new Response(JSON.stringify(body), { status, statusText, headers: { 'Content-Type': 'application/json' } });
}

const get = (url: string, extra: Partial<ApiRequestOptions> = {}): ApiRequestOptions => ({ method: 'GET', url, ...extra });

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('path values', () => {
  const accepted: [string, unknown, string][] = [
    ['a uuid', '3f2c9a9e-1b7e-4c1e-9a8e-0c6a2b1d4e5f', '3f2c9a9e-1b7e-4c1e-9a8e-0c6a2b1d4e5f'],
    ['a number', 42, '42'],
    ['a blank', 'a b', 'a%20b'],
    ['non-ASCII letters', 'mødé', 'm%C3%B8d%C3%A9'],
    ['an encoded slash stays text', '%2F', '%252F'],
    ['query delimiters inside a segment', 'a&b=c', 'a%26b%3Dc'],
    ['a plus sign', 'a+b', 'a%2Bb'],
    ['dots that are not a dot segment', 'v1.2...', 'v1.2...'],
  ];
  it.each(accepted)('%s is sent as one encoded segment', async (_name, id, segment) => {
    const { sent } = stubFetch();
    await sendApiRequest(config(), get('/api/meetings/{id}/status/', { path: { id } }));
    expect(sent[0]!.url).toBe(`${BASE}/api/meetings/${segment}/status/`);
  });

  const refused: [string, unknown][] = [
    ['a slash', 'a/b'],
    ['a path to another record', '../users/me'],
    ['the parent segment', '..'],
    ['the current segment', '.'],
    ['a question mark', 'a?b'],
    ['a fragment mark', 'a#b'],
    ['a backslash', 'a\\b'],
    ['a line break', 'a\nb'],
    ['a NUL', 'a\u0000'],
    ['DEL', 'a\u007f'],
    ['an empty value', ''],
    ['null', null],
    ['an object', { id: 1 }],
    ['NaN', Number.NaN],
  ];
  it.each(refused)('%s is refused before anything is sent', async (_name, id) => {
    const { fetchMock } = stubFetch();
    const result = sendApiRequest(config(), get('/api/meetings/{id}/', { path: { id } }));
    await expect(result).rejects.toBeInstanceOf(InvalidIdError);
    await expect(result).rejects.toMatchObject({ name: 'InvalidIdError', parameter: 'id' });
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('checks every placeholder, also the later ones', async () => {
    const { fetchMock } = stubFetch();
    const options = get('/api/teamspaces/{id}/members/{user_id}/', { path: { id: 't1', user_id: '../../me' } });
    await expect(sendApiRequest(config(), options)).rejects.toMatchObject({ parameter: 'user_id' });
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('puts the version in and leaves a placeholder without a value as it is', async () => {
    const { sent } = stubFetch();
    await sendApiRequest(config({ VERSION: '2.0' }), get('/api/{api-version}/x/{id}/{other}/', { path: { id: 7 } }));
    expect(sent[0]!.url).toBe(`${BASE}/api/2.0/x/7/{other}/`);
  });
});

describe('query', () => {
  it.each([
    [{ agent: false }, '?agent=false'],
    [{ agent: false, meeting_id: undefined }, '?agent=false'],
    [{ search: 'a b&c=d', page_size: 20 }, '?search=a%20b%26c%3Dd&page_size=20'],
    [{ labels: [1, 2], cursor: null }, '?labels=1&labels=2'],
    [{ filter: { state: 'open', due: 'soon' } }, '?filter%5Bstate%5D=open&filter%5Bdue%5D=soon'],
    [{ search: null, cursor: undefined }, ''],
    [{}, ''],
  ])('%j gives "%s"', async (query, expected) => {
    const { sent } = stubFetch();
    await sendApiRequest(config(), get('/api/chats/', { query }));
    expect(sent[0]!.url).toBe(`${BASE}/api/chats/${expected}`);
  });
});

describe('headers and body', () => {
  it('sends Accept, the configured token header and the operation headers, later ones winning', async () => {
    const { sent } = stubFetch();
    const cfg = config({ HEADERS: { Authorization: 'Token abc', 'X-Config': 'c' } });
    await sendApiRequest(cfg, get('/api/users/me/', { headers: { 'X-Config': 'op', 'X-Count': 3, 'X-None': null } }));
    const headers = sent[0]!.headers;
    expect(Object.fromEntries(headers)).toEqual({
      accept: 'application/json',
      authorization: 'Token abc',
      'x-config': 'op',
      'x-count': '3',
    });
    expect(sent[0]!.init.credentials).toBe('omit');
  });

  it('sends no Authorization header without a token', async () => {
    const { sent } = stubFetch();
    await sendApiRequest(config(), get('/api/users/me/'));
    expect(sent[0]!.headers.has('Authorization')).toBe(false);
  });

  it.each([
    ['JSON with its media type', { body: { a: 1 }, mediaType: 'application/json' }, '{"a":1}', 'application/json'],
    ['an object without media type', { body: { a: 1 } }, '{"a":1}', 'application/json'],
    ['text', { body: 'hello' }, 'hello', 'text/plain'],
    ['no body', {}, undefined, null],
  ])('%s', async (_name, extra, body, contentType) => {
    const { sent } = stubFetch();
    await sendApiRequest(config(), { method: 'POST', url: '/api/x/', ...extra });
    expect(sent[0]!.init.body).toBe(body);
    expect(sent[0]!.headers.get('Content-Type')).toBe(contentType);
  });

  it('sends a file with its own type, or as octet-stream', async () => {
    const { sent } = stubFetch();
    const typed = new Blob(['x'], { type: 'audio/wav' });
    await sendApiRequest(config(), { method: 'POST', url: '/api/x/', body: typed });
    await sendApiRequest(config(), { method: 'POST', url: '/api/x/', body: new Blob(['x']) });
    expect(sent.map((s) => s.headers.get('Content-Type'))).toEqual(['audio/wav', 'application/octet-stream']);
    expect(sent[0]!.init.body).toBe(typed);
  });

  it('sends a multipart form without its own Content-Type', async () => {
    const { sent } = stubFetch();
    const file = new Blob(['png'], { type: 'image/png' });
    await sendApiRequest(config(), {
      method: 'POST',
      url: '/api/chats/attachments/',
      formData: { file, note: 'n', meta: { a: 1 }, tags: ['x', 'y'], skipped: undefined },
      mediaType: 'multipart/form-data',
    });
    const form = sent[0]!.init.body as FormData;
    expect(form).toBeInstanceOf(FormData);
    expect(sent[0]!.headers.has('Content-Type')).toBe(false);
    expect([...form.keys()]).toEqual(['file', 'note', 'meta', 'tags', 'tags']);
    expect(form.get('meta')).toBe('{"a":1}');
    expect(form.getAll('tags')).toEqual(['x', 'y']);
  });
});

describe('decoding answers', () => {
  it.each([
    ['JSON', () => json(200, { id: 'm1' }), { id: 'm1' }],
    [
      'JSON with parameters, any case',
      () => new Response('[1]', { headers: { 'Content-Type': 'Application/JSON; charset=utf-8' } }),
      [1],
    ],
    [
      'problem JSON',
      () => new Response('{"a":1}', { headers: { 'Content-Type': 'application/problem+json' } }),
      { a: 1 },
    ],
    ['text', () => new Response('plain', { headers: { 'Content-Type': 'text/plain' } }), 'plain'],
    ['no Content-Type', () => new Response(new Uint8Array([1, 2])), undefined],
    ['204', () => new Response(null, { status: 204, headers: { 'Content-Type': 'application/json' } }), undefined],
  ])('%s', async (_name, answer, expected) => {
    stubFetch(answer);
    expect(await sendApiRequest(config(), get('/api/x/'))).toEqual(expected);
  });

  it('answers nothing, and logs, when a JSON answer cannot be parsed', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    stubFetch(() => new Response('{"id": ', { headers: { 'Content-Type': 'application/json' } }));
    expect(await sendApiRequest(config(), get('/api/x/'))).toBeUndefined();
    expect(error).toHaveBeenCalledTimes(1);
  });

  it('still reports the status when the failed answer cannot be parsed', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    stubFetch(() => new Response('<html>', { status: 502, headers: { 'Content-Type': 'application/json' } }));
    await expect(sendApiRequest(config(), get('/api/x/'))).rejects.toMatchObject({
      message: 'Bad Gateway',
      status: 502,
      body: undefined,
    });
  });

  it('answers the named header instead of the body', async () => {
    stubFetch(() => new Response('{"a":1}', { headers: { 'Content-Type': 'application/json', Location: '/api/x/9/' } }));
    expect(await sendApiRequest(config(), get('/api/x/', { responseHeader: 'Location' }))).toBe('/api/x/9/');
  });
});

describe('errors', () => {
  it.each([
    [400, 'Bad Request'],
    [401, 'Unauthorized'],
    [403, 'Forbidden'],
    [404, 'Not Found'],
    [500, 'Internal Server Error'],
    [502, 'Bad Gateway'],
    [503, 'Service Unavailable'],
  ])('%i fails with "%s"', async (status, message) => {
    stubFetch(() => json(status, { detail: 'why' }));
    const failure = await sendApiRequest(config(), get('/api/users/me/')).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(ApiError);
    expect(failure).toMatchObject({
      name: 'ApiError',
      message,
      status,
      url: `${BASE}/api/users/me/`,
      body: { detail: 'why' },
      request: { method: 'GET', url: '/api/users/me/' },
    });
  });

  it('describes any other unsuccessful status with its text and body', async () => {
    stubFetch(() => json(409, { detail: 'busy' }, 'Conflict'));
    await expect(sendApiRequest(config(), get('/api/chats/'))).rejects.toMatchObject({
      message: 'Generic Error: status: 409; status text: Conflict; body: {\n  "detail": "busy"\n}',
      status: 409,
      statusText: 'Conflict',
    });
  });

  it('writes "unknown" for a missing status text and an absent body', async () => {
    stubFetch(() => new Response(null, { status: 418 }));
    await expect(sendApiRequest(config(), get('/api/x/'))).rejects.toMatchObject({
      message: 'Generic Error: status: 418; status text: unknown; body: undefined',
    });
  });

  it('takes messages of the operation before the common ones', async () => {
    stubFetch((url) => json(url.endsWith('/a/') ? 409 : 404, {}));
    const errors = { 409: 'Chat is answering', 404: 'No such chat' };
    await expect(sendApiRequest(config(), { method: 'POST', url: '/a/', errors })).rejects.toThrow('Chat is answering');
    await expect(sendApiRequest(config(), { method: 'POST', url: '/b/', errors })).rejects.toThrow('No such chat');
  });

  it('passes a transport failure through unchanged', async () => {
    const failure = new TypeError('Failed to fetch');
    vi.stubGlobal('fetch', vi.fn().mockRejectedValue(failure));
    await expect(sendApiRequest(config(), get('/api/x/'))).rejects.toBe(failure);
  });
});

describe('cancelling', () => {
  beforeEach(() => vi.spyOn(console, 'warn').mockImplementation(() => {}));

  it('before the request is sent prevents it', async () => {
    const { fetchMock } = stubFetch();
    const result = sendApiRequest(config(), get('/api/x/'));
    result.cancel();
    await expect(result).rejects.toBeInstanceOf(CancelError);
    await expect(result).rejects.toMatchObject({ name: 'CancelError', message: 'Request aborted', isCancelled: true });
    await Promise.resolve();
    expect(fetchMock).not.toHaveBeenCalled();
    expect(result.isCancelled).toBe(true);
  });

  it('while the request runs aborts it', async () => {
    let signal: AbortSignal | undefined;
    vi.stubGlobal(
      'fetch',
      vi.fn(
        (_url: string, init: RequestInit) =>
          new Promise<Response>((_resolve, reject) => {
            signal = init.signal ?? undefined;
            signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')));
          }),
      ),
    );
    const result = sendApiRequest(config(), get('/api/x/'));
    await vi.waitFor(() => expect(signal).toBeDefined());
    result.cancel();
    expect(signal!.aborted).toBe(true);
    await expect(result).rejects.toMatchObject({ name: 'CancelError', message: 'Request aborted' });
  });

  it('after the answer changes nothing', async () => {
    stubFetch(() => json(200, { ok: true }));
    const result = sendApiRequest(config(), get('/api/x/'));
    expect(await result).toEqual({ ok: true });
    result.cancel();
    expect(result.isCancelled).toBe(false);
    expect(await result).toEqual({ ok: true });
  });
});
