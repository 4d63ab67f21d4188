// Shared set-up of the stand-in's tests: one in-process stand-in on free ports with a manual clock.

import { after, before, beforeEach } from 'node:test';
import { startStandin } from './standin.mjs';

export function manualClock(start = Date.parse('2030-01-01T00:00:00Z')) {
  let t = start;
  return { now: () => t, advance(ms) { t += ms; } };
}

// Starts a stand-in before the file's tests, resets it before each test and closes it at the end.
// The returned object is filled in once the stand-in runs.
export function useStandin(options = {}) {
  const ctx = { clock: manualClock() };
  before(async () => {
    ctx.standin = await startStandin({ apiPort: 0, webPort: 0, now: ctx.clock.now, ...options });
    ctx.api = ctx.standin.apiUrl;
    ctx.web = ctx.standin.webUrl;
  });
  beforeEach(async () => {
    await control(ctx, '/__control/reset');
  });
  after(async () => {
    await ctx.standin?.close();
  });
  return ctx;
}

// POSTs to the control API and answers the parsed JSON; fails unless the status is expectStatus.
export async function control(ctx, path, body, { expectStatus = 200 } = {}) {
  const res = await fetch(ctx.api + path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const parsed = await res.json();
  if (res.status !== expectStatus) {
    throw new Error(`${path}: expected ${expectStatus}, got ${res.status} ${JSON.stringify(parsed)}`);
  }
  return parsed;
}

export async function requestLog(ctx) {
  return (await fetch(`${ctx.api}/__control/requests`)).json();
}

// Calls the service API. Answers { status, headers, body } with body parsed as JSON when it is JSON.
export async function call(ctx, path, { method = 'GET', token, json, body, headers = {}, base } = {}) {
  const h = { ...headers };
  if (token !== undefined) h.Authorization = `Token ${token}`;
  let payload = body;
  if (json !== undefined) {
    h['Content-Type'] = 'application/json';
    payload = JSON.stringify(json);
  }
  const res = await fetch((base ?? ctx.api) + path, { method, headers: h, body: payload });
  const text = await res.text();
  const isJson = (res.headers.get('content-type') ?? '').startsWith('application/json');
  return { status: res.status, headers: res.headers, body: isJson ? JSON.parse(text) : text };
}

// A multipart body with one part, built byte by byte the way the desktop client sends it.
export function multipartBody(data, {
  boundary = '------------------------d74496d66958873e',
  name = 'audio',
  filename = 'audio.raw',
  type = 'audio/x-raw',
} = {}) {
  const head = Buffer.from(
    `--${boundary}\r\nContent-Disposition: form-data; name="${name}"; filename="${filename}"\r\n` +
    `Content-Type: ${type}\r\n\r\n`);
  const tail = Buffer.from(`\r\n--${boundary}--\r\n`);
  return {
    body: Buffer.concat([head, data, tail]),
    contentType: `multipart/form-data; boundary=${boundary}`,
  };
}

// 16-bit little-endian PCM of the given sample values.
export function pcm(samples) {
  const buf = Buffer.alloc(samples.length * 2);
  samples.forEach((s, i) => buf.writeInt16LE(s, i * 2));
  return buf;
}
