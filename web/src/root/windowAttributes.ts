/**
 * Window identity and the document attributes the root sets at mount:
 * the html element has the language "en" and never scrolls as a whole (global.css); it also carries the
 * window label ("main", "overlay", "notification", "ask-pexalo-panel", or "browser" outside the shell) in
 * `data-window`, so styles and tests can tell the windows apart.
 */
import { currentWindowLabel, isDesktop } from '../bridge';

export type WindowLabel = 'main' | 'overlay' | 'notification' | 'ask-pexalo-panel';

export const BROWSER_LABEL = 'browser';

export interface WindowIdentity {
  desktop: boolean;
  /** The shell's window label, or null outside the shell or when it cannot be read. */
  label: string | null;
}

export function readWindowIdentity(): WindowIdentity {
  return { desktop: isDesktop(), label: currentWindowLabel() };
}

export function applyWindowAttributes(identity: WindowIdentity, doc: Document = document): void {
  const html = doc.documentElement;
  html.lang = 'en';
  html.dataset.window = identity.label ?? BROWSER_LABEL;
  if (identity.desktop) html.dataset.desktop = '';
  else delete html.dataset.desktop;
}
