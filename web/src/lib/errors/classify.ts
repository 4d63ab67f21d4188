/**
 * Which catalog texts (section "errors") a failure is shown with in a toast.
 *
 * An `ApiError` is classified by its status alone: 401, 403, 404 and 500 have their own texts, any other
 * status keeps the caller's. Only a failure without a status (the HTTP layer's own error, a native
 * command's rejection text) is classified by its text, so an answer body that happens to contain
 * "network" or "404" is not misread.
 */
import { ApiError } from '../api/errors';
import type { MessageKey } from '../i18n';

/** Keys of the catalog section "errors". */
export interface ErrorTexts {
  title: MessageKey<'errors'>;
  message: MessageKey<'errors'>;
}

const BY_STATUS: Readonly<Record<number, ErrorTexts>> = {
  401: { title: 'authentication_required', message: 'login_again' },
  403: { title: 'access_denied', message: 'no_permission_action' },
  404: { title: 'not_found', message: 'resource_not_found' },
  500: { title: 'server_error', message: 'internal_server_error' },
};

type TextRule = readonly [readonly string[], ErrorTexts];

const API_TEXT_RULES: readonly TextRule[] = [
  [['401', 'unauthorized'], BY_STATUS[401]!],
  [['403', 'forbidden'], BY_STATUS[403]!],
  [['404', 'not found'], BY_STATUS[404]!],
  [['500', 'internal server'], BY_STATUS[500]!],
  [['network', 'fetch'], { title: 'connection_error', message: 'connection_message' }],
];

const RECORDING_TEXT_RULES: readonly TextRule[] = [
  [['permission', 'access'], { title: 'permission_required', message: 'permission_message' }],
  [['network', 'fetch'], { title: 'network_error', message: 'network_message' }],
  [['timeout'], { title: 'request_timeout', message: 'timeout_message' }],
];

/** The failure's own text: an error's message, a text as it is, anything else as text. */
export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  if (error && typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string') {
    return (error as { message: string }).message;
  }
  return String(error);
}

function statusOf(error: unknown): number | null {
  return error instanceof ApiError && Number.isInteger(error.status) ? error.status : null;
}

function byText(error: unknown, rules: readonly TextRule[]): ErrorTexts | null {
  const text = errorText(error).toLowerCase();
  for (const [needles, texts] of rules) if (needles.some((n) => text.includes(n))) return texts;
  return null;
}

/** Texts of an API failure, or null when the caller's defaults stand. */
export function classifyApiError(error: unknown): ErrorTexts | null {
  const status = statusOf(error);
  if (status !== null) return BY_STATUS[status] ?? null;
  return byText(error, API_TEXT_RULES);
}

/** Texts of a recording failure, or null when the caller's defaults stand. */
export function classifyRecordingError(error: unknown): ErrorTexts | null {
  if (statusOf(error) !== null) return null;
  return byText(error, RECORDING_TEXT_RULES);
}
