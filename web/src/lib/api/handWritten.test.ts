import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, removeFakeShell } from '../testing/shell';
import { resetClientStateForTests } from './client';
import { UPLOAD_AUDIO_PATH, prepareRequest, uploadAudioFile } from './handWritten';
import { AUTH_TOKEN_STORAGE_KEY } from './tokenStorage';

const API = 'http://api.test';
const audio = () => new File(['RIFF'], 'call.wav', { type: 'audio/wav' });

beforeEach(() => {
  resetClientStateForTests();
  window.localStorage.clear();
  vi.stubEnv('VITE_PEXALO_API_BASE', API);
});

afterEach(() => {
  removeFakeShell();
  vi.unstubAllEnvs();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('prepareRequest', () => {
  it('addresses the API with the token header only when there is a token', async () => {
    expect(await prepareRequest('/api/chats/stream/')).toEqual({ url: `${API}/api/chats/stream/`, headers: {} });
    window.localStorage.setItem(AUTH_TOKEN_STORAGE_KEY, 'tok');
    expect(await prepareRequest('/api/chats/stream/')).toEqual({
      url: `${API}/api/chats/stream/`,
      headers: { Authorization: 'Token tok' },
    });
  });
});

describe('uploading an audio file inside the shell', () => {
  beforeEach(() => {
    installFakeShell((cmd) => {
      if (cmd === 'get_current_api_url') return API;
      if (cmd === 'get_stored_auth') return ['tok', {}];
      return null;
    });
  });

  it('posts the file as "audio_file" with the token and no Content-Type of its own', async () => {
    const fetchMock = vi.fn(async () => Response.json({ id: 'm1' }, { status: 201 }));
    vi.stubGlobal('fetch', fetchMock);
    expect(await uploadAudioFile(audio())).toEqual({ id: 'm1' });
    const [url, init] = fetchMock.mock.calls[0]! as unknown as [string, RequestInit];
    expect(url).toBe(`${API}${UPLOAD_AUDIO_PATH}`);
    expect(init.method).toBe('POST');
    expect(init.headers).toEqual({ Authorization: 'Token tok' });
    const file = (init.body as FormData).get('audio_file') as File;
    expect(file.name).toBe('call.wav');
  });

  it('fails with the status and its text', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => new Response('no', { status: 413, statusText: 'Payload Too Large' })));
    await expect(uploadAudioFile(audio())).rejects.toThrow('Upload failed: 413 Payload Too Large');
  });
});

/** A scripted XMLHttpRequest: the test decides how each request ends. */
class FakeXhr {
  static last: FakeXhr | undefined;
  method = '';
  url = '';
  headers: Record<string, string> = {};
  body: unknown;
  status = 0;
  responseText = '';
  upload: { onprogress: ((e: { lengthComputable: boolean; loaded: number; total: number }) => void) | null } = {
    onprogress: null,
  };
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;
  onabort: (() => void) | null = null;
  constructor() {
    FakeXhr.last = this;
  }
  open(method: string, url: string) {
    this.method = method;
    this.url = url;
  }
  setRequestHeader(name: string, value: string) {
    this.headers[name] = value;
  }
  send(body: unknown) {
    this.body = body;
  }
  abort() {
    this.onabort?.();
  }
  answer(status: number, text: string) {
    this.status = status;
    this.responseText = text;
    this.onload?.();
  }
}

describe('uploading an audio file in a browser', () => {
  beforeEach(() => {
    FakeXhr.last = undefined;
    vi.stubGlobal('XMLHttpRequest', FakeXhr);
    window.localStorage.setItem(AUTH_TOKEN_STORAGE_KEY, 'tok');
  });

  async function started(options: Parameters<typeof uploadAudioFile>[1] = {}) {
    const result = uploadAudioFile(audio(), options);
    await vi.waitFor(() => expect(FakeXhr.last?.body).toBeInstanceOf(FormData));
    return { result, xhr: FakeXhr.last! };
  }

  it('reports progress in whole percent and answers the JSON', async () => {
    const progress: number[] = [];
    const { result, xhr } = await started({ onProgress: (p) => progress.push(p) });
    expect([xhr.method, xhr.url, xhr.headers]).toEqual(['POST', `${API}${UPLOAD_AUDIO_PATH}`, { Authorization: 'Token tok' }]);
    xhr.upload.onprogress?.({ lengthComputable: true, loaded: 1, total: 3 });
    xhr.upload.onprogress?.({ lengthComputable: true, loaded: 3, total: 3 });
    xhr.answer(201, '{"id":"m1"}');
    expect(await result).toEqual({ id: 'm1' });
    expect(progress).toEqual([33, 100]);
  });

  it.each([
    ['a non-JSON success', (x: FakeXhr) => x.answer(200, '<html>'), 'Invalid response format'],
    ['another status', (x: FakeXhr) => x.answer(500, '{}'), 'Upload failed with status 500'],
    ['a transport error', (x: FakeXhr) => x.onerror?.(), 'Upload failed'],
  ])('fails on %s', async (_name, end, message) => {
    const { result, xhr } = await started();
    end(xhr);
    await expect(result).rejects.toThrow(message);
  });

  it('is cancelled by its abort signal', async () => {
    const controller = new AbortController();
    const { result } = await started({ signal: controller.signal });
    controller.abort();
    await expect(result).rejects.toThrow('Upload cancelled');
  });
});
