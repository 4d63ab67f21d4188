/**
 * Test support: a fake of the service behind `fetch`. Answers are keyed by "METHOD /path/" (query left
 * out) and may be a value (200 JSON), `{status, body}`, or a function of the request. Unknown paths
 * answer 404. Every request is recorded.
 */
import { vi } from 'vitest';

export interface FakeRequest {
  method: string;
  path: string;
  query: URLSearchParams;
  headers: Headers;
  /** The JSON body of the request, or null. */
  body: unknown;
}

export type FakeAnswer = unknown | { status: number; body?: unknown } | ((request: FakeRequest) => unknown);

export function isStatusAnswer(value: unknown): value is { status: number; body?: unknown } {
  return typeof value === 'object' && value !== null && typeof (value as { status?: unknown }).status === 'number';
}

function safeJson(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

export function installFakeApi(routes: Record<string, FakeAnswer>) {
  const requests: FakeRequest[] = [];
  const fetch = vi.fn(async (input: RequestInfo | URL, init: RequestInit = {}) => {
    const url = new URL(typeof input === 'string' ? input : input instanceof URL ? input.href : input.url);
    const request: FakeRequest = {
      method: (init.method ?? 'GET').toUpperCase(),
      path: url.pathname,
      query: url.searchParams,
      headers: new Headers(init.headers),
      body: typeof init.body === 'string' ? safeJson(init.body) : null,
    };
    requests.push(request);
    let answer = routes[`${request.method} ${request.path}`];
    if (typeof answer === 'function') answer = await (answer as (r: FakeRequest) => unknown)(request);
    if (answer === undefined) answer = { status: 404, body: { detail: 'Not found.' } };
    const { status, body } = isStatusAnswer(answer) ? answer : { status: 200, body: answer };
    return new Response(body === undefined ? null : JSON.stringify(body), {
      status,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    });
  });
  vi.stubGlobal('fetch', fetch);
  return {
    fetch,
    requests,
    /** Paths requested so far, in order. */
    paths: () => requests.map((r) => r.path),
    count: (path: string) => requests.filter((r) => r.path === path).length,
  };
}
