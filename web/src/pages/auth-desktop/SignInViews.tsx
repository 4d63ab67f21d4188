/**
 * What the route guard draws instead of a protected page: the sign-in screen for a signed-out window
 * (`LoginComponent`) and, while the sign-in state is loading, the loading view or, while a browser sign-in
 * is awaited, the waiting screen (`DesktopAuthLoadingComponent`).
 */
import { lazy, Suspense, useEffect, useState } from 'react';
import { isDesktopShell } from '../../bridge';
import { useAuthProvider } from '../../root/auth';
import { useTranslations } from '../../root/LocaleProvider';
import { navigate, useLocation } from '../../root/router';
import { CompanyLogo, ShieldIcon } from './icons';
import './auth-desktop.css';

const LoginRoute = lazy(() => import('./LoginPage'));

export const WAITING_CHECK_INTERVAL_MS = 1000;

/** A full-page loading view with a message (and the company logo above it when asked). */
export function AuthStatusView({ message, view, logo = false }: { message: string; view?: string; logo?: boolean }) {
  return (
    <div className="auth-frame" data-auth-view={view}>
      {logo && <CompanyLogo />}
      <div className="auth-status" role="status">
        <div className="auth-status-spinner" />
        <span>{message}</span>
      </div>
    </div>
  );
}

/** The sign-in screen of a signed-out window; outside the shell a move to the web sign-in. */
export function LoginComponent() {
  const t = useTranslations('login');
  const desktop = isDesktopShell();
  const { pathname, search } = useLocation();

  useEffect(() => {
    if (desktop) return;
    navigate(`/login?redirectTo=${encodeURIComponent(`${pathname}${search}`)}`, { replace: true });
  }, [desktop, pathname, search]);

  if (!desktop) return <AuthStatusView message={t('redirecting_to_login')} view="redirecting" />;
  return (
    <Suspense fallback={<AuthStatusView message={t('loading_login')} view="loading-login" />}>
      <div className="auth-frame">
        <LoginRoute />
      </div>
    </Suspense>
  );
}

/** The waiting screen while the browser sign-in is awaited. */
export function DesktopAuthWaiting() {
  const t = useTranslations('login');
  const provider = useAuthProvider();
  const [first, ...rest] = t('browser_instructions').split('\n\n');
  const cancel = () => {
    provider.cancelAuth().catch((error: unknown) => console.error('Failed to cancel authentication:', error));
  };
  return (
    <div className="auth-frame">
      <div className="auth-card" data-auth-view="waiting">
        <h1>{t('complete_auth_browser_title')}</h1>
        <ShieldIcon />
        <p>{first}</p>
        {rest.length > 0 && <p>{rest.join('\n\n')}</p>}
        <div className="auth-waiting">
          <span className="auth-pulse" />
          <span>{t('waiting_authentication')}</span>
        </div>
        <button type="button" className="auth-button" onClick={cancel}>
          {t('cancel_auth_button')}
        </button>
        <div className="auth-small-text">{t('cancel_auth_description')}</div>
      </div>
    </div>
  );
}

/** The loading view of the route guard; the waiting screen while a browser sign-in is awaited. */
export function DesktopAuthLoadingComponent({ message }: { message?: string }) {
  const t = useTranslations('common');
  const provider = useAuthProvider();
  const desktop = isDesktopShell();
  const [waiting, setWaiting] = useState(() => desktop && provider.isAuthInProgress());

  useEffect(() => {
    if (!desktop) return;
    const check = () => setWaiting(provider.isAuthInProgress());
    check();
    const timer = setInterval(check, WAITING_CHECK_INTERVAL_MS);
    return () => clearInterval(timer);
  }, [desktop, provider]);

  if (waiting) return <DesktopAuthWaiting />;
  return <AuthStatusView message={message ?? t('checking_authentication')} view="checking" />;
}
