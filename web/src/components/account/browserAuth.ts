/**
 * The browser's own account operations: signing in with e-mail and password, registering, asking for a
 * password reset and setting the new password, and accepting an invitation. Each fails with an `Error`
 * whose message is the text the forms show: the service's own `detail` where the operation has one, else
 * a fixed English text naming the status; a request that got no answer fails with the connection text.
 */
import { apiClient, ApiError } from '../../lib/api';
import { callApi } from '../../lib/data';

export const MIN_PASSWORD_LENGTH = 8;
export const NETWORK_FAILURE = 'Unable to connect to the server. Please check your connection.';
export const NO_TOKEN = 'No authentication token received';

/** The service's `detail` text of a failed answer, if it has one. */
function detailOf(error: ApiError): string | null {
  const body = error.body as { detail?: unknown } | null | undefined;
  return body && typeof body.detail === 'string' && body.detail.trim() !== '' ? body.detail : null;
}

/** Turns any failure into the form's error: `onApiError` for an answer, the connection text otherwise. */
async function run<T>(operation: () => PromiseLike<T>, onApiError: (error: ApiError) => string): Promise<T> {
  try {
    return await callApi(operation);
  } catch (error) {
    if (error instanceof ApiError) throw new Error(onApiError(error));
    throw new Error(NETWORK_FAILURE);
  }
}

function tokenOf(answer: unknown): string {
  const token = (answer as { token?: unknown } | null)?.token;
  if (typeof token !== 'string' || token === '') throw new Error(NO_TOKEN);
  return token;
}

export async function signInWithPassword(email: string, password: string): Promise<string> {
  if (!email || !password) throw new Error('Email and password are required');
  const answer = await run(
    () => apiClient.auth.authLoginCreate({ email, password }),
    (error) =>
      error.status === 400 || error.status === 401 ? 'Invalid email or password' : `Authentication failed: ${error.statusText}`,
  );
  return tokenOf(answer);
}

export interface Registration {
  name: string;
  email: string;
  password: string;
  organization_name: string;
}

export async function register(fields: Registration): Promise<string> {
  const answer = await run(
    () => apiClient.auth.authRegisterCreate({ ...fields }),
    (error) => detailOf(error) ?? `Registration failed: ${error.statusText}`,
  );
  return tokenOf(answer);
}

export async function requestPasswordReset(email: string): Promise<void> {
  await run(
    () => apiClient.auth.authPasswordResetCreate({ email }),
    (error) => detailOf(error) ?? `Password reset failed: ${error.statusText}`,
  );
}

export async function confirmPasswordReset(userId: string, token: string, newPassword: string): Promise<void> {
  await run(
    () => apiClient.auth.authPasswordResetConfirmCreate({ user_id: userId, token, new_password: newPassword }),
    (error) => detailOf(error) ?? `Password reset confirmation failed: ${error.statusText}`,
  );
}

/** Accepts an invitation; answers the new account's token when the service gives one. */
export async function acceptInvite(token: string, password: string): Promise<string | null> {
  const answer = await run(
    () => apiClient.auth.authAcceptInviteCreate({ token, password }),
    (error) => detailOf(error) ?? '',
  );
  const received = (answer as { token?: unknown } | null)?.token;
  return typeof received === 'string' && received !== '' ? received : null;
}

/** A plain check of an e-mail address's form: something, "@", something, ".", something, no blanks. */
export function isEmailAddress(value: string): boolean {
  return /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(value.trim());
}
