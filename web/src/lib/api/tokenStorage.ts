/**
 * Storage of the user token under `pexalo_auth_token`. Inside the desktop shell the native sign-in record
 * is the source: a read answers the user token of `get_stored_auth` and a removal is `clear_auth`, while a
 * write goes to the page's local storage. In a browser all three use local storage. Failures are logged and
 * go no further: a failed read counts as no token.
 */
import { invoke, isDesktopShell } from '../../bridge';

export const AUTH_TOKEN_STORAGE_KEY = 'pexalo_auth_token';

function localStore(): Storage {
  return window.localStorage;
}

/** The stored user token, or null. */
export async function getStoredAuthToken(): Promise<string | null> {
  try {
    if (isDesktopShell()) {
      const stored = await invoke<unknown>('get_stored_auth');
      const token = Array.isArray(stored) ? stored[0] : null;
      return typeof token === 'string' && token !== '' ? token : null;
    }
    const token = localStore().getItem(AUTH_TOKEN_STORAGE_KEY);
    return token ? token : null;
  } catch (error) {
    console.error('Failed to get auth token:', error);
    return null;
  }
}

async function removeToken(): Promise<void> {
  if (isDesktopShell()) await invoke('clear_auth');
  else localStore().removeItem(AUTH_TOKEN_STORAGE_KEY);
}

/** Stores the token; null removes it. */
export async function storeAuthToken(token: string | null): Promise<void> {
  try {
    if (token) localStore().setItem(AUTH_TOKEN_STORAGE_KEY, token);
    else await removeToken();
  } catch (error) {
    console.error('Failed to store auth token:', error);
  }
}

export async function clearStoredAuthToken(): Promise<void> {
  try {
    await removeToken();
  } catch (error) {
    console.error('Failed to clear auth token:', error);
  }
}
