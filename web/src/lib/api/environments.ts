/**
 * The addresses the web interface knows per environment, fixed at build time. Production and staging
 * origins are build settings whose defaults are reserved placeholder hosts; development is the local
 * machine. Settings are read on each call so that a test can stub them.
 */

export type EnvironmentKey = 'production' | 'staging' | 'development';

export interface EnvironmentAddresses {
  /** API base address (an origin without a path). */
  api: string;
  /** Name of the API environment in the native list of environments. */
  apiDisplayName: string;
  /** Web-application address. */
  web: string;
  /** Marketing-site address. */
  marketing: string;
}

function setting(value: string | undefined, fallback: string): string {
  return value && value.trim() !== '' ? value.trim() : fallback;
}

export function environmentAddresses(key: EnvironmentKey): EnvironmentAddresses {
  const env = import.meta.env;
  switch (key) {
    case 'production':
      return {
        api: setting(env.VITE_PEXALO_PRODUCTION_API_ORIGIN, 'https://api.pexalo.example'),
        apiDisplayName: 'Production',
        web: setting(env.VITE_PEXALO_PRODUCTION_WEB_ORIGIN, 'https://app.pexalo.example'),
        marketing: setting(env.VITE_PEXALO_PRODUCTION_MARKETING_ORIGIN, 'https://www.pexalo.example'),
      };
    case 'staging':
      return {
        api: setting(env.VITE_PEXALO_STAGING_API_ORIGIN, 'https://api.staging.pexalo.example'),
        apiDisplayName: 'Staging',
        web: setting(env.VITE_PEXALO_STAGING_WEB_ORIGIN, 'https://app.staging.pexalo.example'),
        marketing: setting(env.VITE_PEXALO_STAGING_MARKETING_ORIGIN, 'https://www.staging.pexalo.example'),
      };
    case 'development':
      return {
        api: 'http://localhost:8000',
        apiDisplayName: 'Local Development',
        web: 'http://localhost:3118',
        marketing: 'http://localhost:3000',
      };
  }
}

export const ENVIRONMENT_KEYS: readonly EnvironmentKey[] = ['production', 'staging', 'development'];

/** The environment this build belongs to. */
export const BUILD_ENVIRONMENT: EnvironmentKey = 'production';

/** The production API address: the fallback whenever the current address cannot be learnt. */
export function productionApiUrl(): string {
  return environmentAddresses('production').api;
}

/** The production web-application address. */
export function productionWebAppUrl(): string {
  return environmentAddresses('production').web;
}

/** The API address a browser build was given, if any. */
export function buildApiUrl(): string | undefined {
  const value = import.meta.env.VITE_PEXALO_API_BASE;
  return value && value.trim() !== '' ? value.trim() : undefined;
}

/** The product's URL scheme: links back into the desktop application ("pexalo://…"). */
export const URL_SCHEME = 'pexalo';

/** Browser-storage key an integration's callback page sets so that an open settings page refreshes. */
export const INTEGRATION_CONNECTED_STORAGE_KEY = 'pexalo:integration-connected';

export const MARKETING_PAGES = {
  home: '',
  privacy: '/privacy',
  terms: '/terms',
  downloadDesktop: '/download-desktop',
} as const;

export type MarketingPage = keyof typeof MARKETING_PAGES;

/** A marketing-site link; an environment outside the table gives the production site. */
export function getMarketingUrl(page: MarketingPage, environment: string = BUILD_ENVIRONMENT): string {
  const key = (ENVIRONMENT_KEYS as readonly string[]).includes(environment)
    ? (environment as EnvironmentKey)
    : 'production';
  return `${environmentAddresses(key).marketing}${MARKETING_PAGES[page]}`;
}

/** Outside addresses the frame links to: the help centre, the support and feedback mailboxes. */
export interface SupportAddresses {
  /** Origin of the help-centre site; its pages live under "/{locale}/help". */
  helpCenter: string;
  supportEmail: string;
  feedbackEmail: string;
}

export function supportAddresses(): SupportAddresses {
  const env = import.meta.env as Record<string, string | undefined>;
  return {
    helpCenter: setting(env.VITE_PEXALO_HELP_CENTER_ORIGIN, 'https://help.pexalo.example'),
    supportEmail: setting(env.VITE_PEXALO_SUPPORT_EMAIL, 'support@pexalo.example'),
    feedbackEmail: setting(env.VITE_PEXALO_FEEDBACK_EMAIL, 'feedback@pexalo.example'),
  };
}
