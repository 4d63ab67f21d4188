/**
 * Usage analytics of the pages. The build may carry a project token; ours carries none, so analytics stays
 * off for the page and every call below does nothing (initialisation says so once on the console). The
 * client is a seam (`AnalyticsClient`): nothing is bundled for it while no build sets a token.
 */
import { isDesktopShell } from '../../bridge';

export type Properties = Record<string, unknown>;

export interface AnalyticsClient {
  track(name: string, properties?: Properties): void;
  identify(id: string): void;
  setProfile(properties: Properties): void;
  register(properties: Properties): void;
  reset(): void;
}

/** Options of the client; callers' options are applied over these. */
export const DEFAULT_ANALYTICS_OPTIONS = {
  autocapture: true,
  track_pageview: 'url-with-path-and-query-string',
  persistence: 'localStorage',
  debug: false,
  record_sessions_percent: 100,
} as const;

export function analyticsToken(): string {
  const value = (import.meta.env as Record<string, string | undefined>).VITE_PEXALO_ANALYTICS_TOKEN;
  return typeof value === 'string' ? value.trim() : '';
}

let client: AnalyticsClient | null = null;
let initialised = false;

/** Starts analytics once per page; later calls do nothing. */
export function initAnalytics(
  options: Properties = {},
  makeClient?: (token: string, options: Properties) => AnalyticsClient | null,
): void {
  if (initialised) return;
  initialised = true;
  const token = analyticsToken();
  if (token === '') {
    console.warn('[Analytics] no project token in this build: analytics is off');
    return;
  }
  client = makeClient?.(token, { ...DEFAULT_ANALYTICS_OPTIONS, ...options }) ?? null;
  if (!client) console.warn('[Analytics] no analytics client in this build: analytics is off');
}

function safely(action: (c: AnalyticsClient) => void): void {
  if (!client) return;
  try {
    action(client);
  } catch {
    // analytics never disturbs the page
  }
}

export const trackEvent = (name: string, properties?: Properties) => safely((c) => c.track(name, properties));
export const identifyUser = (id: string) => safely((c) => c.identify(id));
export const setUserProfile = (properties: Properties) => safely((c) => c.setProfile(properties));
export const registerProperties = (properties: Properties) => safely((c) => c.register(properties));
export const resetAnalytics = () => safely((c) => c.reset());

/** The properties registered for every event of the page. */
export function baseProperties(): Properties {
  return { platform: isDesktopShell() ? 'desktop' : 'web', environment: 'production' };
}

/** Test support. */
export function resetAnalyticsForTests(next: AnalyticsClient | null = null): void {
  client = next;
  initialised = next !== null;
}
