/**
 * Deep links: addresses that opened the application become in-app navigation of the main window.
 *
 * Accepted addresses: the product scheme ("pexalo://path?query"), the application identifier's scheme, and
 * web addresses of the web application (HTTPS on one of its hosts, or plain HTTP on the local machine's
 * development host). Only the main window follows them, and a link to a sign-in or account route is
 * ignored, so an outside link can never drive the sign-in flow. A link whose path names no page (the
 * browser sign-in's "pexalo://auth-success", the integration callbacks' links) opens the root page, as the
 * shell answers such a path with it.
 */
import { invoke, isDesktopShell, listen, type UnlistenFn } from '../bridge';
import { ENVIRONMENT_KEYS, URL_SCHEME, environmentAddresses } from '../lib/api/environments';
import { normalizePath, resolveRoute } from './routeTable';

/** The deep-link extension's event with newly delivered addresses (payload: a list of address texts). */
export const DEEP_LINK_EVENT = 'deep-link://new-url';
/** The deep-link extension's command answering the addresses that last opened the application. */
export const DEEP_LINK_CURRENT_COMMAND = 'plugin:deep-link|get_current';
/** The application's reverse-domain identifier, its second URL scheme. */
export const APP_IDENTIFIER = 'com.pexalo.desktop';

/** Routes a deep link never opens. */
export const DEEP_LINK_BLOCKED_ROUTES = [
  '/auth/desktop',
  '/login',
  '/register',
  '/forgot-password',
  '/reset-password',
  '/accept-invite',
] as const;

const LOCAL_HOSTNAMES = new Set(['localhost', '127.0.0.1', '[::1]']);

/** Host (with port) of each web-application address. */
export function webAppHosts(): string[] {
  const hosts: string[] = [];
  for (const key of ENVIRONMENT_KEYS) {
    try {
      hosts.push(new URL(environmentAddresses(key).web).host);
    } catch {
      // A malformed build setting names no host.
    }
  }
  return hosts;
}

/**
 * The in-app target ("/path" or "/path?query") of a deep link, or null when the address is not one this
 * application accepts. Throws when a web address cannot be parsed.
 */
export function deepLinkTarget(address: string, hosts: readonly string[] = webAppHosts()): string | null {
  for (const scheme of [URL_SCHEME, APP_IDENTIFIER]) {
    const prefix = `${scheme}://`;
    if (address.startsWith(prefix)) {
      const rest = address.slice(prefix.length);
      const cut = rest.indexOf('?');
      const rawPath = cut < 0 ? rest : rest.slice(0, cut);
      const query = cut < 0 ? '' : rest.slice(cut + 1);
      const path = rawPath.startsWith('/') ? rawPath : `/${rawPath}`;
      return query !== '' ? `${path}?${query}` : path;
    }
  }
  if (!/^https?:\/\//i.test(address)) return null;
  const url = new URL(address);
  if (!hosts.includes(url.host)) return null;
  if (url.protocol === 'http:' && !LOCAL_HOSTNAMES.has(url.hostname)) return null;
  const query = url.search.startsWith('?') ? url.search.slice(1) : url.search;
  return query !== '' ? `${url.pathname}?${query}` : url.pathname;
}

/** True when a target leads to a sign-in or account route. */
export function isBlockedDeepLinkTarget(target: string): boolean {
  const cut = target.search(/[?#]/);
  const path = normalizePath(cut < 0 ? target : target.slice(0, cut));
  return DEEP_LINK_BLOCKED_ROUTES.some((route) => path === route || path.startsWith(`${route}/`));
}

/**
 * The same-origin location ("/path?query#hash") a target resolves to on this page, or null when it would
 * leave the page's origin ("//host/...", "/\host/...").
 */
export function sameOriginLocation(target: string, origin: string = window.location.origin): string | null {
  let url: URL;
  try {
    url = new URL(target, origin);
  } catch {
    return null;
  }
  if (url.origin !== origin) return null;
  return `${url.pathname}${url.search}${url.hash}`;
}

/** Follows the first accepted address of `addresses`; answers the location navigated to, if any. */
export function followDeepLinks(addresses: unknown, navigate: (path: string) => void): string | null {
  if (!Array.isArray(addresses)) return null;
  for (const address of addresses) {
    if (typeof address !== 'string') continue;
    let target: string | null;
    try {
      target = deepLinkTarget(address);
    } catch (error) {
      console.error('Failed to parse deep link:', address, error);
      continue;
    }
    if (target === null) continue;
    const location = sameOriginLocation(target);
    if (location === null) {
      console.error('Failed to parse deep link:', address);
      continue;
    }
    if (isBlockedDeepLinkTarget(location)) {
      console.warn('[DeepLink] ignored a link to a sign-in or account route:', location.split('?')[0]);
      continue;
    }
    const destination = resolveRoute(new URL(location, 'http://local').pathname) ? location : '/';
    navigate(destination);
    return destination;
  }
  return null;
}

/**
 * Follows the current addresses, then every newly delivered list. Answers the function that stops
 * listening, or undefined when the set-up failed or the page is not in the shell.
 */
export async function setupDeepLinkHandler(navigate: (path: string) => void): Promise<UnlistenFn | undefined> {
  if (!isDesktopShell()) return undefined;
  try {
    const current = await invoke<unknown>(DEEP_LINK_CURRENT_COMMAND);
    followDeepLinks(current, navigate);
    return listen<unknown>(DEEP_LINK_EVENT, (addresses) => {
      followDeepLinks(addresses, navigate);
    });
  } catch (error) {
    console.error('Failed to setup deep link handler:', error);
    return undefined;
  }
}
