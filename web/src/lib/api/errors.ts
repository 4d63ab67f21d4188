import type { ApiRequestOptions, ApiResult } from './request';

/** An answer of the service with an unsuccessful status. */
export class ApiError extends Error {
  readonly url: string;
  readonly status: number;
  readonly statusText: string;
  /** The decoded answer (for example `{detail: "…"}`), or undefined. */
  readonly body: unknown;
  /** The operation that failed. */
  readonly request: ApiRequestOptions;

  constructor(request: ApiRequestOptions, response: ApiResult, message: string) {
    super(message);
    this.name = 'ApiError';
    this.url = response.url;
    this.status = response.status;
    this.statusText = response.statusText;
    this.body = response.body;
    this.request = request;
  }
}

/** The rejection of a cancelled request. */
export class CancelError extends Error {
  constructor(message = 'Request aborted') {
    super(message);
    this.name = 'CancelError';
  }

  get isCancelled(): boolean {
    return true;
  }
}

/**
 * An identifier that cannot stand as one segment of a request path (empty, "." or "..", or holding "/",
 * "\", "?", "#" or a control character). Raised before anything is sent.
 */
export class InvalidIdError extends Error {
  /** The path parameter the value was meant for ("id", "uuid", …). */
  readonly parameter: string;

  constructor(parameter: string, reason: string) {
    super(`Invalid ${parameter}: ${reason}`);
    this.name = 'InvalidIdError';
    this.parameter = parameter;
  }
}
