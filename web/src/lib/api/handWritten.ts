/**
 * Requests written by hand rather than generated: they take the base address and the token from the
 * client layer, send `Authorization: Token …` only when there is a token, and go to the API address
 * followed by their path.
 */
import { isDesktopShell } from '../../bridge';
import { configure, resolveApiBaseUrl, resolveAuthToken } from './client';

export interface PreparedRequest {
  url: string;
  headers: Record<string, string>;
}

/** The address and authorisation header of a hand-written request to `path` ("/api/…"). */
export async function prepareRequest(path: string): Promise<PreparedRequest> {
  await configure();
  const [baseUrl, token] = await Promise.all([resolveApiBaseUrl(), resolveAuthToken()]);
  return { url: `${baseUrl}${path}`, headers: token ? { Authorization: `Token ${token}` } : {} };
}

export const UPLOAD_AUDIO_PATH = '/api/meetings/upload-audio/';

export interface UploadAudioOptions {
  /** File name sent with the form field (a `File` keeps its own name by default). */
  fileName?: string;
  /** Upload progress in whole percent (browser only). */
  onProgress?: (percent: number) => void;
  /** Aborts the upload (browser only); it then fails with "Upload cancelled". */
  signal?: AbortSignal;
}

/**
 * Uploads an audio file as the form field "audio_file" (the page sets no `Content-Type`; the form's own
 * type with its boundary goes out). Resolves with the service's answer.
 */
export async function uploadAudioFile(file: Blob, options: UploadAudioOptions = {}): Promise<unknown> {
  const { url, headers } = await prepareRequest(UPLOAD_AUDIO_PATH);
  const form = new FormData();
  if (options.fileName !== undefined) form.append('audio_file', file, options.fileName);
  else form.append('audio_file', file);
  return isDesktopShell() ? uploadByFetch(url, headers, form) : uploadWithProgress(url, headers, form, options);
}

async function uploadByFetch(url: string, headers: Record<string, string>, form: FormData): Promise<unknown> {
  const response = await fetch(url, { method: 'POST', headers, body: form, credentials: 'omit' });
  if (!response.ok) throw new Error(`Upload failed: ${response.status} ${response.statusText}`);
  const text = await response.text();
  if (text === '') return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return text;
  }
}

function uploadWithProgress(
  url: string,
  headers: Record<string, string>,
  form: FormData,
  { onProgress, signal }: UploadAudioOptions,
): Promise<unknown> {
  return new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    xhr.open('POST', url);
    for (const [name, value] of Object.entries(headers)) xhr.setRequestHeader(name, value);
    xhr.upload.onprogress = (event) => {
      if (event.lengthComputable && event.total > 0) onProgress?.(Math.round((event.loaded / event.total) * 100));
    };
    xhr.onload = () => {
      if (xhr.status < 200 || xhr.status > 299) {
        reject(new Error(`Upload failed with status ${xhr.status}`));
        return;
      }
      try {
        resolve(JSON.parse(xhr.responseText) as unknown);
      } catch {
        reject(new Error('Invalid response format'));
      }
    };
    xhr.onerror = () => reject(new Error('Upload failed'));
    xhr.onabort = () => reject(new Error('Upload cancelled'));
    if (signal?.aborted) {
      reject(new Error('Upload cancelled'));
      return;
    }
    signal?.addEventListener('abort', () => xhr.abort(), { once: true });
    xhr.send(form);
  });
}
