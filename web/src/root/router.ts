/**
 * In-window navigation: pages move between routes with the History API, without reloading the window.
 * The root follows the location through `useLocation`; pages move with `navigate`.
 */
import { useSyncExternalStore } from 'react';

export interface LocationSnapshot {
  pathname: string;
  search: string;
  hash: string;
}

const NAVIGATE_EVENT = 'pexalo:navigate';

let cached: LocationSnapshot = { pathname: '/', search: '', hash: '' };

function read(): LocationSnapshot {
  if (typeof window === 'undefined') return cached;
  const { pathname, search, hash } = window.location;
  if (cached.pathname !== pathname || cached.search !== search || cached.hash !== hash) {
    cached = { pathname, search, hash };
  }
  return cached;
}

function subscribe(onChange: () => void): () => void {
  window.addEventListener('popstate', onChange);
  window.addEventListener(NAVIGATE_EVENT, onChange);
  return () => {
    window.removeEventListener('popstate', onChange);
    window.removeEventListener(NAVIGATE_EVENT, onChange);
  };
}

/** The window's current location; redraws the caller when it changes. */
export function useLocation(): LocationSnapshot {
  return useSyncExternalStore(subscribe, read, read);
}

/** Moves the window to `to` (a path with optional query and fragment) inside the web interface. */
export function navigate(to: string, options: { replace?: boolean } = {}): void {
  if (options.replace) window.history.replaceState(null, '', to);
  else window.history.pushState(null, '', to);
  window.dispatchEvent(new Event(NAVIGATE_EVENT));
}

/** The value of one query parameter of the current location, or null. */
export function useQueryParam(name: string): string | null {
  const { search } = useLocation();
  return new URLSearchParams(search).get(name);
}
