/**
 * The routes of the embedded web interface with their document titles.
 *
 * Pure data: the build (build/pages.ts) reads it to write one static HTML page per route, and the root
 * (src/root) reads it to choose the page to draw. Keep it free of React and browser imports.
 */

/** Attribute that the desktop-only pages (overlay, notification, ask panel) put on their root element. */
export type WindowRootAttribute = 'data-overlay-window' | 'data-notification-window' | 'data-ask-pexalo-panel';

/**
 * The frame a route's page is drawn in: the application layout with padding ("app"), without padding
 * ("app-flush"), or none (the page draws the whole window).
 */
export type RouteFrame = 'app' | 'app-flush' | 'none';

export interface RouteInfo {
  /** The route's path, "/" or "/{route}" without a trailing "/". */
  path: string;
  /** The document title. */
  title: string;
  /** The frame around the page (default "none"). */
  frame?: RouteFrame;
  /** Only administrators see the page (inside its frame). */
  adminOnly?: boolean;
  /** Desktop-only page of an auxiliary window. */
  desktopOnly?: boolean;
  /** The attribute the page's root element carries (auxiliary windows). */
  rootAttribute?: WindowRootAttribute;
}

export const PRODUCT_NAME = 'Pexalo';
export const PAGE_DESCRIPTION = 'AI meeting assistant';
export const NOT_FOUND_TITLE = '404: This page could not be found.';

/** The 33 routes, in route-table order. */
export const ROUTES = [
  { path: '/', title: 'Pexalo', frame: 'app-flush' },
  { path: '/accept-invite', title: 'Accept Invitation' },
  { path: '/agents', title: 'Pexalo', frame: 'app' },
  { path: '/agents/detail', title: 'Pexalo', frame: 'app' },
  { path: '/agents/new', title: 'Pexalo', frame: 'app' },
  { path: '/ask-pexalo', title: 'Pexalo', frame: 'app-flush' },
  { path: '/ask-pexalo-panel', title: 'Pexalo', desktopOnly: true, rootAttribute: 'data-ask-pexalo-panel' },
  { path: '/auth/arcade', title: 'Connect Integration' },
  { path: '/auth/callback/calendar/google', title: 'Connect Calendar' },
  { path: '/auth/callback/calendar/outlook', title: 'Connect Calendar' },
  { path: '/auth/callback/crm/hubspot', title: 'Connect Integration' },
  { path: '/auth/callback/crm/salesforce', title: 'Connect Integration' },
  { path: '/auth/callback/slack', title: 'Connect Integration' },
  { path: '/auth/desktop', title: 'Pexalo' },
  { path: '/entities/detail', title: 'Entity', frame: 'app' },
  { path: '/forgot-password', title: 'Forgot password' },
  { path: '/graph', title: 'Pexalo', frame: 'app' },
  { path: '/login', title: 'Pexalo' },
  { path: '/meetings/detail', title: 'Pexalo - Meeting', frame: 'app-flush' },
  { path: '/memory', title: 'Memory', frame: 'app' },
  { path: '/notification', title: 'Pexalo', desktopOnly: true, rootAttribute: 'data-notification-window' },
  { path: '/open-loops', title: 'Pexalo', frame: 'app' },
  { path: '/overlay', title: 'Pexalo', desktopOnly: true, rootAttribute: 'data-overlay-window' },
  { path: '/register', title: 'Register' },
  { path: '/reset-password', title: 'Reset Password' },
  { path: '/settings', title: 'Pexalo', frame: 'app-flush' },
  { path: '/shared', title: 'Shared Meeting - Pexalo' },
  { path: '/team', title: 'Pexalo', frame: 'app', adminOnly: true },
  { path: '/teamspaces/detail', title: 'Pexalo', frame: 'app' },
  { path: '/templates', title: 'Pexalo', frame: 'app' },
  { path: '/templates/detail', title: 'Pexalo - Template', frame: 'app' },
  { path: '/templates/new', title: 'Pexalo', frame: 'app' },
  { path: '/welcome', title: 'Pexalo' },
] as const satisfies readonly RouteInfo[];

export type RoutePath = (typeof ROUTES)[number]['path'];

/** The page the shell's asset table serves for a route: "/index.html" or "/{route}/index.html". */
export function routeFile(path: string): string {
  return path === '/' ? '/index.html' : `${path}/index.html`;
}

/** The two not-found pages of the static export. */
export const NOT_FOUND_FILES = ['/404.html', '/404/index.html'] as const;

const byPath: ReadonlyMap<string, RouteInfo> = new Map(ROUTES.map((r) => [r.path, r as RouteInfo]));

export function findRoute(path: string): RouteInfo | undefined {
  return byPath.get(path);
}

/**
 * Turns a location pathname into a route path: percent-decodes it and removes a trailing "/index.html",
 * ".html" or "/" ("/overlay/", "/overlay/index.html" and "/overlay" all give "/overlay"; "" and
 * "/index.html" give "/").
 */
export function normalizePath(pathname: string): string {
  let p = pathname;
  try {
    p = decodeURIComponent(p);
  } catch {
    // keep the raw text when it is not valid percent-encoding
  }
  if (!p.startsWith('/')) p = `/${p}`;
  if (p.endsWith('/index.html')) p = p.slice(0, -'/index.html'.length);
  else if (p.endsWith('.html')) p = p.slice(0, -'.html'.length);
  while (p.length > 1 && p.endsWith('/')) p = p.slice(0, -1);
  return p === '' ? '/' : p;
}

/** The route a pathname shows, or undefined for the not-found page. */
export function resolveRoute(pathname: string): RouteInfo | undefined {
  return findRoute(normalizePath(pathname));
}
