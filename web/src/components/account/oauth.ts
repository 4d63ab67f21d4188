/**
 * Signing in with a Google or Microsoft account: the provider's sign-in opens in a centred popup of
 * 600 by 800 px and comes back to this origin with an access token in the address's fragment, which the
 * service exchanges for its own token.
 *
 * Each provider needs its web client identifier from the build; a provider without one is not offered
 * (its button is left out and the console says why), so a build without them still draws its sign-in
 * pages.
 */
import { apiClient } from '../../lib/api';
import { callApi } from '../../lib/data';
import { openAuthPopup } from '../../lib/popup';

export type OAuthProvider = 'google' | 'microsoft';

export const PROVIDER_NAMES: Record<OAuthProvider, string> = { google: 'Google', microsoft: 'Microsoft' };

interface ProviderSettings {
  setting: string;
  authorize: string;
  scopes: string;
  post: (accessToken: string) => PromiseLike<unknown>;
}

const PROVIDERS: Record<OAuthProvider, ProviderSettings> = {
  google: {
    setting: 'VITE_PEXALO_GOOGLE_CLIENT_ID',
    authorize: 'https://accounts.google.com/o/oauth2/v2/auth',
    scopes: 'openid profile email',
    post: (accessToken) => apiClient.auth.authGoogleCreate({ access_token: accessToken }),
  },
  microsoft: {
    setting: 'VITE_PEXALO_MICROSOFT_CLIENT_ID',
    authorize: 'https://login.microsoftonline.com/common/oauth2/v2.0/authorize',
    scopes: 'openid profile email User.Read',
    post: (accessToken) => apiClient.auth.authMicrosoftCreate({ access_token: accessToken }),
  },
};

export const POPUP_POLL_MS = 250;

/** A sign-in the user broke off (closed the popup); it is dropped without a message. */
export class OAuthCancelled extends Error {
  constructor() {
    super('user_cancelled');
    this.name = 'OAuthCancelled';
  }
}

export interface OAuthEnvironment {
  clientIds: Partial<Record<OAuthProvider, string>>;
  redirectUri: string;
}

export function oauthEnvironment(): OAuthEnvironment {
  const env = import.meta.env;
  const value = (v: string | undefined) => (v && v.trim() !== '' ? v.trim() : undefined);
  const clientIds: Partial<Record<OAuthProvider, string>> = {};
  const google = value(env.VITE_PEXALO_GOOGLE_CLIENT_ID);
  const microsoft = value(env.VITE_PEXALO_MICROSOFT_CLIENT_ID);
  if (google) clientIds.google = google;
  if (microsoft) clientIds.microsoft = microsoft;
  return { clientIds, redirectUri: value(env.VITE_PEXALO_OAUTH_REDIRECT_URI) ?? window.location.origin };
}

const warned = new Set<OAuthProvider>();

/** The providers this build can offer; a missing one is reported once per page. */
export function offeredProviders(environment: OAuthEnvironment = oauthEnvironment()): OAuthProvider[] {
  const offered: OAuthProvider[] = [];
  for (const provider of Object.keys(PROVIDERS) as OAuthProvider[]) {
    if (environment.clientIds[provider]) {
      offered.push(provider);
    } else if (!warned.has(provider)) {
      warned.add(provider);
      console.warn(`[OAuth] ${PROVIDER_NAMES[provider]} sign-in is not offered: ${PROVIDERS[provider].setting} is not set in this build`);
    }
  }
  return offered;
}

export function authorizeUrl(provider: OAuthProvider, environment: OAuthEnvironment, state: string): string {
  const settings = PROVIDERS[provider];
  const query = new URLSearchParams({
    client_id: environment.clientIds[provider] ?? '',
    redirect_uri: environment.redirectUri,
    response_type: 'token',
    scope: settings.scopes,
    state,
    prompt: 'select_account',
  });
  return `${settings.authorize}?${query.toString()}`;
}

/**
 * Waits until `popup` comes back to this origin: answers the access token of its fragment when the state
 * matches; fails when the provider reports an error, and with `OAuthCancelled` when the popup is closed.
 */
export function awaitPopupToken(popup: Window, state: string, origin = window.location.origin): Promise<string> {
  return new Promise((resolve, reject) => {
    const timer = setInterval(() => {
      if (popup.closed) {
        clearInterval(timer);
        reject(new OAuthCancelled());
        return;
      }
      let href: string;
      try {
        href = popup.location.href;
      } catch {
        return; // still at the provider (another origin)
      }
      if (!href.startsWith(origin)) return;
      const fragment = new URLSearchParams(new URL(href).hash.replace(/^#/, ''));
      if (!fragment.has('access_token') && !fragment.has('error')) return;
      clearInterval(timer);
      popup.close();
      if (fragment.get('state') !== state) reject(new Error('The sign-in answer does not belong to this sign-in'));
      else if (fragment.has('error')) reject(new Error(fragment.get('error_description') ?? fragment.get('error') ?? 'Sign-in failed'));
      else resolve(fragment.get('access_token')!);
    }, POPUP_POLL_MS);
  });
}

/** The service's token for a provider's sign-in. */
export async function signInWithProvider(provider: OAuthProvider, environment: OAuthEnvironment = oauthEnvironment()): Promise<string> {
  const state = crypto.randomUUID();
  const popup = openAuthPopup(authorizeUrl(provider, environment, state), `pexalo-${provider}-sign-in`);
  if (!popup) throw new OAuthCancelled();
  const accessToken = await awaitPopupToken(popup, state);
  if (!accessToken) throw new Error(`No access token received from ${PROVIDER_NAMES[provider]}`);
  const answer = await callApi(() => PROVIDERS[provider].post(accessToken));
  const token = (answer as { token?: unknown } | null)?.token;
  if (typeof token !== 'string' || token === '') throw new Error('No token received from server');
  return token;
}
