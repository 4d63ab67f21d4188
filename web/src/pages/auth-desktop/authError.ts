/**
 * The sign-in error type and the mapping of any failure onto it. Native commands fail with plain texts;
 * every failure of a sign-in operation reaches the pages as an `AuthError`.
 */

export type AuthErrorCode =
  | 'NETWORK_ERROR'
  | 'INVALID_CREDENTIALS'
  | 'TOKEN_EXPIRED'
  | 'PERMISSION_DENIED'
  | 'UNKNOWN_ERROR';

export class AuthError extends Error {
  override readonly name = 'AuthError';

  constructor(
    message: string,
    readonly code: AuthErrorCode,
    readonly originalError?: unknown,
  ) {
    super(message);
  }
}

/** A user token: a text of at least one character. */
export function isValidToken(token: unknown): token is string {
  return typeof token === 'string' && token.length > 0;
}

const RULES: readonly { parts: readonly string[]; message: string; code: AuthErrorCode }[] = [
  { parts: ['fetch', 'network', 'NetworkError'], message: 'Network error occurred during authentication', code: 'NETWORK_ERROR' },
  { parts: ['expired', 'invalid token', 'token'], message: 'Authentication token has expired', code: 'TOKEN_EXPIRED' },
  { parts: ['permission', 'unauthorized', '403', '401'], message: 'Permission denied', code: 'PERMISSION_DENIED' },
  { parts: ['credentials', 'invalid', 'login'], message: 'Invalid credentials', code: 'INVALID_CREDENTIALS' },
];

/**
 * Any failure as an `AuthError`: an `AuthError` unchanged; an error object classified by its message
 * (case-sensitive, first matching rule wins); a plain text (a failed native command) as it stands with
 * code "UNKNOWN_ERROR"; anything else as "An unknown authentication error occurred". The failure is kept
 * as `originalError`.
 */
export function handleAuthError(error: unknown): AuthError {
  if (error instanceof AuthError) return error;
  if (error instanceof Error) {
    const rule = RULES.find((r) => r.parts.some((part) => error.message.includes(part)));
    if (rule) return new AuthError(rule.message, rule.code, error);
    return new AuthError(error.message, 'UNKNOWN_ERROR', error);
  }
  if (typeof error === 'string') return new AuthError(error, 'UNKNOWN_ERROR', error);
  return new AuthError('An unknown authentication error occurred', 'UNKNOWN_ERROR', error);
}

/** The text of a failure for comparisons (native rejections are plain texts). */
export function failureText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

/**
 * A same-origin path to go to after signing in: `value` when it is a path of this origin ("/…", not
 * "//…" or "/\…"), otherwise "/". The answer keeps the path's query and fragment.
 */
export function safeRedirectPath(value: string | null | undefined, origin: string = window.location.origin): string {
  if (!value || !value.startsWith('/') || value.startsWith('//') || value.startsWith('/\\')) return '/';
  try {
    const url = new URL(value, origin);
    if (url.origin !== origin) return '/';
    return `${url.pathname}${url.search}${url.hash}`;
  } catch {
    return '/';
  }
}
