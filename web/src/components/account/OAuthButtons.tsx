/**
 * The "Continue with Google / Microsoft" buttons: both are disabled while either runs; a token from the
 * service signs the browser in and runs the page's success action. Failures are reported and shown above
 * the buttons; a popup the user closed is dropped silently. Providers this build has no client
 * identifier for are left out.
 */
import { useState } from 'react';
import { captureError } from '../../lib/errorReporting';
import { useAuthProvider } from '../../root/auth';
import { useTranslations } from '../../root/LocaleProvider';
import { OAuthCancelled, offeredProviders, PROVIDER_NAMES, signInWithProvider, type OAuthProvider } from './oauth';

export function useOfferedProviders(): OAuthProvider[] {
  const [providers] = useState(() => offeredProviders());
  return providers;
}

export function OAuthButtons({ onSuccess }: { onSuccess: () => void }) {
  const t = useTranslations('login');
  const auth = useAuthProvider();
  const providers = useOfferedProviders();
  const [running, setRunning] = useState<OAuthProvider | null>(null);
  const [error, setError] = useState<string | null>(null);
  if (providers.length === 0) return null;

  const start = async (provider: OAuthProvider) => {
    if (running) return;
    setRunning(provider);
    setError(null);
    try {
      const token = await signInWithProvider(provider);
      await auth.completeSignInWithToken(token);
      await auth.checkAuthStatus();
      onSuccess();
    } catch (failure) {
      if (!(failure instanceof OAuthCancelled)) {
        captureError(failure, { level: 'error', tags: { category: 'auth', provider } });
        setError(failure instanceof Error ? failure.message : String(failure));
      }
    } finally {
      setRunning(null);
    }
  };

  return (
    <div className="account-oauth">
      {error && (
        <div className="account-error" role="alert">
          <span>{error}</span>
        </div>
      )}
      {providers.map((provider) => (
        <button
          key={provider}
          type="button"
          className="btn btn-outline"
          disabled={running !== null}
          onClick={() => void start(provider)}
          data-oauth-provider={provider}
        >
          {running === provider
            ? t('oauth.connecting_to', { provider: PROVIDER_NAMES[provider] })
            : t('oauth.continue_with', { provider: PROVIDER_NAMES[provider] })}
        </button>
      ))}
    </div>
  );
}
