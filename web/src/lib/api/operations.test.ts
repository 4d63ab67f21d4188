import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetClientStateForTests } from './client';
import { groups } from './operations';
import { ApiClientConfig } from './request';

const BASE = 'http://api.test';
let sent: { method: string; url: string; init: RequestInit }[];

beforeEach(() => {
  resetClientStateForTests();
  ApiClientConfig.BASE = BASE;
  sent = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit) => {
      sent.push({ method: String(init.method), url, init });
      return new Response(null, { status: 204 });
    }),
  );
});

afterEach(() => vi.unstubAllGlobals());

const SUFFIX: Record<string, RegExp> = {
  GET: /(List|Retrieve)$/,
  POST: /Create$/,
  PATCH: /PartialUpdate$/,
  DELETE: /Destroy$/,
};

const camel = (words: string[]) =>
  words
    .flatMap((w) => w.split('-'))
    .map((w, i) => (i === 0 ? w : w[0]!.toUpperCase() + w.slice(1)))
    .join('');

const allOperations = Object.entries(groups).flatMap(([group, ops]) =>
  Object.entries(ops as Record<string, (...args: unknown[]) => Promise<unknown>>).map(
    ([name, fn]) => [group, name, fn] as const,
  ),
);

describe('the operation table', () => {
  it('holds 131 operations in 17 groups', () => {
    expect(Object.keys(groups)).toHaveLength(17);
    expect(allOperations).toHaveLength(131);
  });

  // The name of an operation follows from its method and path: the path words after "/api/" in lower camel
  // case (path parameters left out) and a suffix by method. Calling each operation with marked arguments
  // shows its method, its path and that path parameters come first, in path order.
  it.each(allOperations)('%s.%s is named after its method and path', async (group, name, fn) => {
    const args = Array.from({ length: fn.length }, (_, i) => `arg${i}`);
    await fn(...args);
    const { method, url } = sent[0]!;
    const path = new URL(url).pathname;
    const segments = path.replace(/^\/api\//, '').split('/').filter(Boolean);
    const values = segments.filter((s) => /^arg\d+$/.test(s));
    expect(values).toEqual(args.slice(0, values.length));
    const words = segments.filter((s) => !values.includes(s));
    expect(name).toMatch(SUFFIX[method]!);
    expect(name.replace(SUFFIX[method]!, '')).toBe(camel(words));
    expect(name.startsWith(group)).toBe(true);
  });
});

describe('operations the desktop features use', () => {
  it.each([
    ['the ask chat list', () => groups.chats.chatsList(false), 'GET', '/api/chats/?agent=false'],
    [
      'a page of meetings',
      () => groups.meetings.meetingsList(undefined, 'c1', undefined, undefined, ['l1', 'l2'], 20, 'q', 't1'),
      'GET',
      '/api/meetings/?cursor=c1&labels=l1&labels=l2&page_size=20&search=q&teamspace=t1',
    ],
    ['the meeting status', () => groups.meetings.meetingsStatusRetrieve('m 1'), 'GET', '/api/meetings/m%201/status/'],
    [
      'a teamspace member',
      () => groups.teamspaces.teamspacesMembersPartialUpdate('t1', 'u1', { role: 'admin' }),
      'PATCH',
      '/api/teamspaces/t1/members/u1/',
    ],
  ])('%s', async (_name, call, method, target) => {
    await call();
    expect(sent[0]!.method).toBe(method);
    expect(sent[0]!.url).toBe(`${BASE}${target}`);
  });

  it('finalises a meeting with an empty JSON object', async () => {
    await groups.meetings.meetingsProcessAudioPartialUpdate('m1', {});
    expect(sent[0]!.init.body).toBe('{}');
    expect(new Headers(sent[0]!.init.headers).get('Content-Type')).toBe('application/json');
  });

  it('uploads a chat attachment as a multipart form with the field "file"', async () => {
    const file = new Blob(['png'], { type: 'image/png' });
    await groups.chats.chatsAttachmentsCreate({ file });
    const form = sent[0]!.init.body as FormData;
    expect([...form.keys()]).toEqual(['file']);
    expect(new Headers(sent[0]!.init.headers).has('Content-Type')).toBe(false);
  });

  it('asks the desktop sign-in request without a body', async () => {
    await groups.auth.authDesktopRequestCreate();
    expect(sent[0]!.init.body).toBeUndefined();
  });
});
