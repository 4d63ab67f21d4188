/**
 * The request core shared by every operation: builds the address, headers and body from the request
 * configuration and the operation, sends it, decodes the answer and turns an unsuccessful status into an
 * `ApiError`. It sets no time-out and never retries.
 */
import { CancelablePromise, type OnCancel } from './cancelable';
import { productionApiUrl } from './environments';
import { ApiError, InvalidIdError } from './errors';
import { idProblem } from './ids';

export type HttpMethod = 'GET' | 'POST' | 'PATCH' | 'DELETE';

/** The request configuration of a page (`ApiClientConfig`). */
export interface ApiRequestConfig {
  /** API base address put before every operation path. */
  BASE: string;
  /** Text put in place of "{api-version}" in a path. */
  VERSION: string;
  /** Send browser cookies with requests. Never set: the service authenticates by header. */
  WITH_CREDENTIALS: boolean;
  /** Cookie mode, used only with `WITH_CREDENTIALS`. */
  CREDENTIALS: RequestCredentials;
  /** Unused (no bearer scheme); always empty. */
  TOKEN?: string;
  /** Unused (no basic scheme); always empty. */
  USERNAME?: string;
  /** Unused (no basic scheme); always empty. */
  PASSWORD?: string;
  /** Headers added to every request; after configuration `Authorization: Token …` when a token is known. */
  HEADERS: Record<string, string>;
  /** Encoder of path values (after their check); component encoding when unset. */
  ENCODE_PATH?: (value: string) => string;
}

/** One operation as the core sees it. */
export interface ApiRequestOptions {
  readonly method: HttpMethod;
  /** The operation path, with placeholders in braces ("/api/meetings/{id}/"). */
  readonly url: string;
  readonly path?: Readonly<Record<string, unknown>>;
  readonly query?: Readonly<Record<string, unknown>>;
  readonly body?: unknown;
  readonly formData?: Readonly<Record<string, unknown>>;
  readonly mediaType?: string;
  readonly headers?: Readonly<Record<string, unknown>>;
  /** Messages for statuses, added to (or replacing entries of) the common table. */
  readonly errors?: Readonly<Record<number, string>>;
  /** Name of a header whose value becomes the result. */
  readonly responseHeader?: string;
}

/** An answer as the core sees it. */
export interface ApiResult {
  readonly url: string;
  readonly ok: boolean;
  readonly status: number;
  readonly statusText: string;
  readonly body: unknown;
}

/** The request configuration of this page, used by every generated operation. */
export const ApiClientConfig: ApiRequestConfig = {
  BASE: productionApiUrl(),
  VERSION: '1.0.0',
  WITH_CREDENTIALS: false,
  CREDENTIALS: 'include',
  TOKEN: undefined,
  USERNAME: undefined,
  PASSWORD: undefined,
  HEADERS: {},
  ENCODE_PATH: undefined,
};

/** Messages of the statuses every operation knows. */
export const STATUS_MESSAGES: Readonly<Record<number, string>> = {
  400: 'Bad Request',
  401: 'Unauthorized',
  403: 'Forbidden',
  404: 'Not Found',
  500: 'Internal Server Error',
  502: 'Bad Gateway',
  503: 'Service Unavailable',
};

const isBlob = (value: unknown): value is Blob => typeof Blob !== 'undefined' && value instanceof Blob;
const isFormData = (value: unknown): value is FormData =>
  typeof FormData !== 'undefined' && value instanceof FormData;
const isPresent = (value: unknown): boolean => value !== undefined && value !== null;

/**
 * The full address of an operation. Each path value must be a valid identifier (else `InvalidIdError`) and
 * is component-encoded, so it stays one path segment; a placeholder without a value stays as it is.
 */
export function buildUrl(config: ApiRequestConfig, options: ApiRequestOptions): string {
  const encode = config.ENCODE_PATH ?? encodeURIComponent;
  const path = options.url
    .replace('{api-version}', config.VERSION)
    .replace(/{(.*?)}/g, (placeholder: string, name: string) => {
      if (!options.path || !Object.hasOwn(options.path, name)) return placeholder;
      const value = options.path[name];
      const problem = idProblem(value);
      if (problem !== null) throw new InvalidIdError(name, problem);
      return encode(String(value));
    });
  return `${config.BASE}${path}${queryString(options.query)}`;
}

/** "?k=v&…" of the present entries (lists repeat the key, maps nest as key[inner]); "" when none. */
export function queryString(query: Readonly<Record<string, unknown>> | undefined): string {
  if (!query) return '';
  const pairs: string[] = [];
  const add = (key: string, value: unknown): void => {
    if (!isPresent(value)) return;
    if (Array.isArray(value)) {
      for (const item of value) add(key, item);
    } else if (typeof value === 'object') {
      for (const [inner, v] of Object.entries(value as Record<string, unknown>)) add(`${key}[${inner}]`, v);
    } else {
      pairs.push(`${encodeURIComponent(key)}=${encodeURIComponent(String(value))}`);
    }
  };
  for (const [key, value] of Object.entries(query)) add(key, value);
  return pairs.length > 0 ? `?${pairs.join('&')}` : '';
}

function formDataOf(options: ApiRequestOptions): FormData | undefined {
  if (!options.formData) return undefined;
  const form = new FormData();
  const add = (key: string, value: unknown): void => {
    if (typeof value === 'string' || isBlob(value)) form.append(key, value);
    else form.append(key, JSON.stringify(value));
  };
  for (const [key, value] of Object.entries(options.formData)) {
    if (!isPresent(value)) continue;
    if (Array.isArray(value)) value.forEach((item) => add(key, item));
    else add(key, value);
  }
  return form;
}

function bodyOf(options: ApiRequestOptions): BodyInit | undefined {
  if (options.body === undefined) return undefined;
  if (options.mediaType?.includes('/json')) return JSON.stringify(options.body);
  if (typeof options.body === 'string' || isBlob(options.body) || isFormData(options.body)) return options.body;
  return JSON.stringify(options.body);
}

function headersOf(config: ApiRequestConfig, options: ApiRequestOptions): Headers {
  const merged: Record<string, unknown> = { Accept: 'application/json', ...config.HEADERS, ...options.headers };
  const headers = new Headers();
  for (const [name, value] of Object.entries(merged)) {
    if (isPresent(value)) headers.set(name, String(value));
  }
  if (options.body !== undefined) {
    if (options.mediaType) headers.set('Content-Type', options.mediaType);
    else if (isBlob(options.body)) headers.set('Content-Type', options.body.type || 'application/octet-stream');
    else if (typeof options.body === 'string') headers.set('Content-Type', 'text/plain');
    else if (!isFormData(options.body)) headers.set('Content-Type', 'application/json');
  }
  return headers;
}

async function decodeBody(response: Response): Promise<unknown> {
  if (response.status === 204) return undefined;
  const contentType = response.headers.get('Content-Type');
  if (!contentType) return undefined;
  const type = contentType.toLowerCase();
  const isJson = type.startsWith('application/json') || type.startsWith('application/problem+json');
  try {
    const text = await response.text();
    return isJson ? (JSON.parse(text) as unknown) : text;
  } catch (error) {
    console.error('[api] could not decode the answer:', error);
    return undefined;
  }
}

function check(options: ApiRequestOptions, result: ApiResult): void {
  const messages: Record<number, string> = { ...STATUS_MESSAGES, ...options.errors };
  const known = messages[result.status];
  if (known) throw new ApiError(options, result, known);
  if (result.ok) return;
  const status = result.status ?? 'unknown';
  const statusText = result.statusText || 'unknown';
  let body: string | undefined;
  try {
    body = JSON.stringify(result.body, null, 2);
  } catch {
    body = undefined;
  }
  throw new ApiError(options, result, `Generic Error: status: ${status}; status text: ${statusText}; body: ${body}`);
}

async function send(
  config: ApiRequestConfig,
  options: ApiRequestOptions,
  onCancel: OnCancel,
): Promise<unknown> {
  const url = buildUrl(config, options);
  const formData = formDataOf(options);
  const body = bodyOf(options);
  const headers = headersOf(config, options);

  // Sending starts one step later, so a request cancelled right after the call is never sent.
  await Promise.resolve();
  if (onCancel.isCancelled) return undefined;

  const controller = new AbortController();
  onCancel(() => controller.abort());
  const response = await fetch(url, {
    method: options.method,
    headers,
    body: body ?? formData,
    signal: controller.signal,
    credentials: config.WITH_CREDENTIALS ? config.CREDENTIALS : 'omit',
  });

  let decoded = await decodeBody(response);
  if (options.responseHeader) {
    const value = response.headers.get(options.responseHeader);
    if (typeof value === 'string') decoded = value;
  }
  const result: ApiResult = {
    url,
    ok: response.ok,
    status: response.status,
    statusText: response.statusText,
    body: decoded,
  };
  check(options, result);
  return result.body;
}

/**
 * Sends one operation with a request configuration. Resolves with the decoded answer; rejects with
 * `ApiError` for an unsuccessful status, `InvalidIdError` for a path value that cannot be a path segment
 * (nothing is sent), `CancelError` once cancelled, and the HTTP layer's own error when no answer came.
 */
export function sendApiRequest<T = unknown>(
  config: ApiRequestConfig,
  options: ApiRequestOptions,
): CancelablePromise<T> {
  return new CancelablePromise<T>((resolve, reject, onCancel) => {
    send(config, options, onCancel).then((value) => resolve(value as T), reject);
  });
}
