/**
 * The client state of one page: which API base address and user token its requests use.
 *
 * - The base address is learnt once per page (inside the shell from the native side) and then served from
 *   memory until `clearApiBaseUrlCache` or a reload; at most one lookup runs at a time.
 * - `configure()` applies the current address and token to `ApiClientConfig` before every operation; it
 *   rewrites the configuration only when one of them changed, so a sign-in, a sign-out or a new address
 *   is picked up by the next operation.
 *
 * A page's scripts run on one thread; the guards below are against interleaved asynchronous calls.
 */
import { invoke, isDesktopShell } from '../../bridge';
import { buildApiUrl, productionApiUrl } from './environments';
import { reportApiError } from './reporting';
import { ApiClientConfig } from './request';
import { getStoredAuthToken } from './tokenStorage';

let cachedBaseUrl: string | null = null;
let pendingLookup: Promise<string> | null = null;
/** Calls of `resolveApiBaseUrl` under way; a cache clear waits while there are any. */
let lookupsUnderWay = 0;

/** The user token held in memory (desktop shell only). */
let cachedToken: string | null = null;
/** Bumped by every `setCachedAuthToken`, so a read that started before it cannot overwrite its value. */
let tokenGeneration = 0;

let configured = false;
let pendingConfiguration: Promise<void> | null = null;
let appliedToken: string | null = null;
let appliedBaseUrl: string | null = null;

const CACHE_CLEAR_RETRY_MS = 1000;

async function lookUpBaseUrl(): Promise<string> {
  try {
    if (isDesktopShell()) {
      let answer: unknown;
      try {
        answer = await invoke<unknown>('get_current_api_url');
      } catch (error) {
        console.warn('[api] get_current_api_url failed; using the production API address:', error);
        reportApiError(error, {
          level: 'warning',
          tags: { category: 'api', operation: 'get_current_api_url' },
        });
        return (cachedBaseUrl = productionApiUrl());
      }
      if (typeof answer !== 'string' || answer === '') {
        throw new Error(`get_current_api_url answered ${JSON.stringify(answer)}`);
      }
      return (cachedBaseUrl = answer);
    }
    return (cachedBaseUrl = buildApiUrl() ?? productionApiUrl());
  } catch (error) {
    console.error('Error getting API base URL:', error);
    reportApiError(error, { level: 'error', tags: { category: 'api', operation: 'get_api_base_url' } });
    return (cachedBaseUrl = productionApiUrl());
  }
}

/** The API base address of this page; never fails (the production address stands in). */
export async function resolveApiBaseUrl(): Promise<string> {
  lookupsUnderWay += 1;
  try {
    if (cachedBaseUrl !== null) return cachedBaseUrl;
    if (pendingLookup) return await pendingLookup;
    const lookup = lookUpBaseUrl();
    pendingLookup = lookup;
    try {
      return await lookup;
    } finally {
      if (pendingLookup === lookup) pendingLookup = null;
    }
  } finally {
    lookupsUnderWay = Math.max(0, lookupsUnderWay - 1);
  }
}

/**
 * Forgets the cached base address so that the next lookup asks again. While a lookup is under way it
 * looks once more 1000 ms later and clears only if none is under way then.
 */
export function clearApiBaseUrlCache(): void {
  const clear = (): void => {
    cachedBaseUrl = null;
    pendingLookup = null;
  };
  if (lookupsUnderWay === 0) {
    clear();
    return;
  }
  console.log('API requests in flight, deferring cache clear');
  setTimeout(() => {
    if (lookupsUnderWay === 0) clear();
  }, CACHE_CLEAR_RETRY_MS);
}

/** The user token of this page, or null; never fails. */
export async function resolveAuthToken(): Promise<string | null> {
  try {
    if (!isDesktopShell()) return await getStoredAuthToken();
    if (cachedToken) return cachedToken;
    const generation = tokenGeneration;
    const token = await getStoredAuthToken();
    if (token && generation === tokenGeneration) cachedToken = token;
    return generation === tokenGeneration ? token : cachedToken;
  } catch (error) {
    console.error('Failed to get auth token:', error);
    reportApiError(error, { level: 'warning', tags: { category: 'api', operation: 'get_auth_token' } });
    return null;
  }
}

/** Sets (or, with null, forgets) the in-memory user token of the desktop build. */
export function setCachedAuthToken(token: string | null): void {
  tokenGeneration += 1;
  cachedToken = token || null;
}

async function applyConfiguration(): Promise<void> {
  const [token, baseUrl] = await Promise.all([resolveAuthToken(), resolveApiBaseUrl()]);
  if (configured && token === appliedToken && baseUrl === appliedBaseUrl) return;
  appliedToken = token;
  appliedBaseUrl = baseUrl;
  ApiClientConfig.BASE = baseUrl;
  ApiClientConfig.WITH_CREDENTIALS = false;
  ApiClientConfig.HEADERS = token ? { Authorization: `Token ${token}` } : {};
  ApiClientConfig.TOKEN = undefined;
  configured = true;
}

/** Makes the request configuration match the current base address and token. Await it before operations. */
export async function configure(): Promise<void> {
  if (configured) {
    await applyConfiguration();
    return;
  }
  if (pendingConfiguration) {
    await pendingConfiguration;
    return;
  }
  const run = applyConfiguration();
  pendingConfiguration = run;
  try {
    await run;
  } finally {
    if (pendingConfiguration === run) pendingConfiguration = null;
  }
}

/** Makes the next `configure()` apply afresh (at sign-out and on an environment switch). */
export function resetApiConfiguration(): void {
  configured = false;
  appliedToken = null;
  appliedBaseUrl = null;
}

export async function reconfigure(): Promise<void> {
  resetApiConfiguration();
  await configure();
}

/** Test support: back to the state of a freshly loaded page. */
export function resetClientStateForTests(): void {
  cachedBaseUrl = null;
  pendingLookup = null;
  lookupsUnderWay = 0;
  cachedToken = null;
  tokenGeneration = 0;
  configured = false;
  pendingConfiguration = null;
  appliedToken = null;
  appliedBaseUrl = null;
  ApiClientConfig.BASE = productionApiUrl();
  ApiClientConfig.HEADERS = {};
}
