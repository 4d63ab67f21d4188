import { describe, expect, it } from 'vitest';
import { ApiError } from '../api/errors';
import { classifyApiError, classifyRecordingError } from './classify';

function apiError(status: number, message: string, body: unknown = null): ApiError {
  return new ApiError({ method: 'GET', url: '/api/x/' }, { url: 'http://api/x/', ok: false, status, statusText: '', body }, message);
}

describe('toast error classification', () => {
  it.each([
    ['ApiError 401', apiError(401, 'Unauthorized'), 'authentication_required'],
    ['ApiError 403', apiError(403, 'Forbidden'), 'access_denied'],
    ['ApiError 404', apiError(404, 'Not Found'), 'not_found'],
    ['ApiError 500', apiError(500, 'Internal Server Error'), 'server_error'],
    // A status outside the four keeps the caller's texts, whatever the body says.
    ['ApiError 409 whose body says "network"', apiError(409, 'Generic Error: status: 409; body: {"detail": "network down"}'), null],
    ['ApiError 400 whose body says "404"', apiError(400, 'Generic Error: status: 400; body: {"detail": "row 404 missing"}'), null],
    ['ApiError 502', apiError(502, 'Bad Gateway'), null],
    // Without a status the text decides, in the order of the rules.
    ['TypeError "Failed to fetch"', new TypeError('Failed to fetch'), 'connection_error'],
    ['text "NetworkError when attempting"', 'NetworkError when attempting to fetch resource.', 'connection_error'],
    ['text "401 unauthorized"', 'HTTP 401', 'authentication_required'],
    ['Error "Forbidden by policy"', new Error('Forbidden by policy'), 'access_denied'],
    ['Error "resource not found"', new Error('resource not found'), 'not_found'],
    ['Error "internal server hiccup"', new Error('Internal server hiccup'), 'server_error'],
    ['Error "boom"', new Error('boom'), null],
  ])('%s', (_name, error, title) => {
    expect(classifyApiError(error)?.title ?? null).toBe(title);
  });

  it.each([
    ['permission text', 'Microphone permission denied', 'permission_required'],
    ['access text', 'Access to the device was refused', 'permission_required'],
    ['network text', 'network unreachable', 'network_error'],
    ['timeout text', 'Operation timeout', 'request_timeout'],
    ['anything else', 'disk full', null],
    ['an ApiError is not read by its text', apiError(409, 'Generic Error: status: 409; body: "network"'), null],
  ])('recording: %s', (_name, error, title) => {
    expect(classifyRecordingError(error)?.title ?? null).toBe(title);
  });
});
