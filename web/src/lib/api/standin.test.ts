/**
 * The client against the local stand-in service, started as a child process on free loopback ports.
 */
import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process';
import path from 'node:path';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, removeFakeShell } from '../testing/shell';
import { configure, resetClientStateForTests } from './client';
import { ApiError, InvalidIdError } from './errors';
import { apiClient } from './index';
import { cursorFromNext } from './paging';
import { storeAuthToken } from './tokenStorage';
import type { Meeting } from './types';

const SERVER = path.resolve(__dirname, '../../../../standin/server.mjs');

let child: ChildProcessWithoutNullStreams;
let apiUrl: string;

function startStandin(): Promise<string> {
  child = spawn(process.execPath, [SERVER, '--api-port', '0', '--web-port', '0']);
  return new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (chunk: Buffer) => {
      out += chunk.toString();
      const match = /standin api=(\S+) web=\S+/.exec(out);
      if (match) resolve(match[1]!);
    });
    child.stderr.on('data', (chunk: Buffer) => process.stderr.write(chunk));
    child.once('exit', (code) => reject(new Error(`the stand-in exited with ${code}`)));
    child.once('error', reject);
  });
}

async function control<T = unknown>(path: string, body?: unknown, method = body === undefined ? 'GET' : 'POST'): Promise<T> {
  const response = await fetch(`${apiUrl}/__control/${path}`, {
    method,
    headers: { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!response.ok) throw new Error(`control ${path}: HTTP ${response.status}`);
  return (await response.json()) as T;
}

const newUser = () => control<{ token: string; user: { id: string; email: string } }>('user', {});
const requestLog = () => control<{ method: string; path: string; status: number | null }[]>('requests');

beforeAll(async () => {
  apiUrl = await startStandin();
}, 20_000);

afterAll(() => {
  child?.kill('SIGTERM');
});

beforeEach(async () => {
  await control('reset', {});
  resetClientStateForTests();
  window.localStorage.clear();
  vi.stubEnv('VITE_PEXALO_API_BASE', apiUrl);
});

afterEach(() => {
  removeFakeShell();
  vi.unstubAllEnvs();
  vi.restoreAllMocks();
});

describe('signed in through a browser page', () => {
  it('sends the stored token and reads the current user', async () => {
    const { token, user } = await newUser();
    await storeAuthToken(token);
    await configure();
    const me = await apiClient.users.usersMeRetrieve();
    expect(me).toMatchObject({ id: user.id, email: user.email });
  });

  it('without a token is refused with "Unauthorized" and the service detail', async () => {
    await configure();
    const failure = await apiClient.users.usersMeRetrieve().catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(ApiError);
    expect(failure).toMatchObject({
      message: 'Unauthorized',
      status: 401,
      body: { detail: 'Authentication credentials were not provided.' },
    });
  });
});

describe('signed in inside the desktop shell', () => {
  it('takes the address and the token from the native side', async () => {
    const { token, user } = await newUser();
    installFakeShell((cmd) => {
      if (cmd === 'get_current_api_url') return apiUrl;
      if (cmd === 'get_stored_auth') return [token, user];
      return null;
    });
    vi.stubEnv('VITE_PEXALO_API_BASE', '');
    await configure();
    expect(await apiClient.users.usersMeRetrieve()).toMatchObject({ id: user.id });
  });
});

describe('meetings', () => {
  async function signIn(): Promise<void> {
    const { token } = await newUser();
    await storeAuthToken(token);
    await configure();
  }

  async function recordMeetings(count: number): Promise<string[]> {
    const ids: string[] = [];
    for (let i = 0; i < count; i++) {
      const started = await apiClient.meetings.meetingsStartStreamCreate({ stream_source: 'desktop' });
      ids.push(String(started.meeting_id));
    }
    return ids;
  }

  it('pages through the list by the cursor of each next address', async () => {
    await signIn();
    const created = await recordMeetings(45);
    const pages: Meeting[][] = [];
    let cursor: string | undefined;
    do {
      const page = await apiClient.meetings.meetingsList(undefined, cursor, undefined, undefined, undefined, 20);
      pages.push(page.results);
      cursor = cursorFromNext(page.next) ?? undefined;
    } while (cursor !== undefined && pages.length < 10);
    expect(pages.map((p) => p.length)).toEqual([20, 20, 5]);
    expect(pages.flat().map((m) => m.id)).toEqual([...created].reverse());
    const listed = (await requestLog()).filter((r) => r.path.startsWith('/api/meetings/?'));
    expect(listed.map((r) => r.status)).toEqual([200, 200, 200]);
  });

  it('reads, polls and deletes one meeting by its identifier', async () => {
    await signIn();
    const [id] = await recordMeetings(1);
    expect(await apiClient.meetings.meetingsRetrieve(id!)).toMatchObject({ id, meeting_status: 'pending' });
    expect(await apiClient.meetings.meetingsProcessAudioPartialUpdate(id!, {})).toEqual({
      meeting_status: 'processing',
    });
    expect(await apiClient.meetings.meetingsStatusRetrieve(id!)).toMatchObject({
      meeting_status: 'processing',
      audio_file_transcription_status: 'processing',
    });
    expect(await apiClient.meetings.meetingsDestroy(id!)).toBeUndefined();
    await expect(apiClient.meetings.meetingsRetrieve(id!)).rejects.toMatchObject({ status: 404, message: 'Not Found' });
  });

  it('never sends an identifier that would leave its path segment', async () => {
    await signIn();
    for (const id of ['../../users/me', '..', 'x?format=json', 'a/b']) {
      await expect(apiClient.meetings.meetingsRetrieve(id)).rejects.toBeInstanceOf(InvalidIdError);
    }
    await expect(apiClient.meetings.meetingsRetrieve('no such meeting')).rejects.toMatchObject({ status: 404 });
    expect((await requestLog()).map((r) => r.path)).toEqual(['/api/meetings/no%20such%20meeting/']);
  });

  it('describes an unexpected status with the real status text and body', async () => {
    await signIn();
    await control('script', {
      method: 'GET',
      path_contains: '/api/chats/',
      responses: [{ status: 409, body: { detail: 'Chat is still answering' } }],
    });
    await expect(apiClient.chats.chatsList(false)).rejects.toMatchObject({
      status: 409,
      message: 'Generic Error: status: 409; status text: Conflict; body: {\n  "detail": "Chat is still answering"\n}',
    });
    expect(await apiClient.chats.chatsList(false)).toEqual([]);
    expect((await requestLog()).map((r) => r.path)).toEqual(['/api/chats/?agent=false', '/api/chats/?agent=false']);
  });
});
