/**
 * Route "/login". Inside the desktop shell: the sign-in screen; while the sign-in state loads a spinner,
 * and once signed in a move to the `redirectTo` path of this origin (anything else goes to "/"). Outside the
 * shell: the browser's own sign-in with e-mail and password or a provider account.
 */
import { useEffect } from 'react';
import { isDesktopShell } from '../../bridge';
import { useAuth } from '../../root/auth';
import { useTranslations } from '../../root/LocaleProvider';
import { navigate, useQueryParam } from '../../root/router';
import { safeRedirectPath } from '../auth-desktop/authError';
import LoginPage from '../auth-desktop/LoginPage';
import { AuthStatusView } from '../auth-desktop/SignInViews';
import BrowserLogin from './BrowserLogin';

function DesktopLoginRoute() {
  const t = useTranslations('login');
  const { isAuthenticated, isLoading } = useAuth();
  const redirectTo = useQueryParam('redirectTo');

  useEffect(() => {
    if (isAuthenticated) navigate(safeRedirectPath(redirectTo), { replace: true });
  }, [isAuthenticated, redirectTo]);

  if (isLoading) return <AuthStatusView message={t('checking_auth')} view="checking" />;
  if (isAuthenticated) return <AuthStatusView message={t('redirecting')} view="redirecting" />;
  return (
    <div className="auth-frame">
      <LoginPage />
    </div>
  );
}

export default function LoginRoutePage() {
  if (isDesktopShell()) return <DesktopLoginRoute />;
  return <BrowserLogin />;
}
