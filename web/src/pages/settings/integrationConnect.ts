/**
 * Connecting and disconnecting an integration. The service names the address of each action; only a
 * relative path under "/api/" is accepted, so a registry entry can never send the user's token to another
 * host. Connecting lasts at most three minutes: the authorization page is opened (the system browser in
 * the desktop shell, a centred popup in a browser) and the registry is read again every 2.5 s until the
 * integration reports itself connected.
 */
import { invoke, isDesktopShell } from '../../bridge';
import { ApiClientConfig, sendApiRequest } from '../../lib/api';
import type { IntegrationConnectAnswer } from '../../lib/api/types';
import { callApi } from '../../lib/data';
import { openAuthPopup } from '../../lib/popup';

export const CONNECT_TIMEOUT_MS = 180_000;
export const CONNECT_POLL_MS = 2_500;

/**
 * `value` when it is a relative path of the API: "/api/" followed by path characters only (no scheme,
 * host, "//", backslash, query, fragment, placeholder braces or "." / ".." segment); otherwise null.
 */
export function relativeApiPath(value: unknown): string | null {
  if (typeof value !== 'string' || !value.startsWith('/api/')) return null;
  if (!/^[A-Za-z0-9\-._~/%]+$/.test(value) || value.includes('//')) return null;
  let decoded: string;
  try {
    decoded = decodeURIComponent(value);
  } catch {
    return null;
  }
  // eslint-disable-next-line no-control-regex
  if (decoded.split('/').some((segment) => segment === '.' || segment === '..') || /[\\?#\u0000-\u001f]/.test(decoded)) {
    return null;
  }
  return value;
}

/** POSTs to a path the service named; refuses any other address before sending. */
export function postToServicePath<T>(path: unknown, body?: object): Promise<T> {
  const address = relativeApiPath(path);
  if (address === null) return Promise.reject(new Error(`Refused integration address: ${String(path).slice(0, 200)}`));
  return callApi(() =>
    sendApiRequest<T>(ApiClientConfig, {
      method: 'POST',
      url: address,
      ...(body === undefined ? {} : { body, mediaType: 'application/json' }),
    }),
  );
}

/** Asks the service to connect; `source` says where the user started. */
export function requestConnect(connectUrl: unknown): Promise<IntegrationConnectAnswer | null> {
  return postToServicePath<IntegrationConnectAnswer | null>(connectUrl, { source: isDesktopShell() ? 'desktop' : 'web' });
}

/** An authorization page address worth opening: http or https only. */
export function authorizationAddress(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  try {
    const url = new URL(value);
    return url.protocol === 'https:' || url.protocol === 'http:' ? url.href : null;
  } catch {
    return null;
  }
}

/** Opens an authorization page where the user can act on it. */
export async function openAuthorizationPage(url: string): Promise<void> {
  if (isDesktopShell()) {
    await invoke('open_browser', { url });
    return;
  }
  openAuthPopup(url, 'pexalo-integration-auth');
}
