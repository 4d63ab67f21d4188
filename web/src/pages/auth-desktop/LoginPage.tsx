/**
 * The sign-in screen of the desktop shell: one button that starts the browser sign-in. A failure of the
 * start is shown in the error box, also after the screen is drawn again.
 */
import { useState } from 'react';
import { useAuth, useAuthProvider } from '../../root/auth';
import { useTranslations } from '../../root/LocaleProvider';
import { VersionDisplay } from '../../root/version/VersionDisplay';
import { CompanyLogo, ShieldIcon, SmallSpinner } from './icons';
import './auth-desktop.css';

export default function LoginPage() {
  const t = useTranslations('login');
  const provider = useAuthProvider();
  const { login } = useAuth();
  const [starting, setStarting] = useState(false);
  const [failure, setFailure] = useState<string | null>(() => provider.getLastLoginError()?.message ?? null);

  const signIn = async () => {
    setFailure(null);
    setStarting(true);
    try {
      await login();
    } catch (error) {
      console.error('Device flow login failed:', error);
      setFailure(error instanceof Error && error.message ? error.message : t('device_flow_login_failed'));
    } finally {
      setStarting(false);
    }
  };

  return (
    <>
      <div className="auth-card" data-auth-view="login">
        <CompanyLogo />
        <h1>{t('sign_in_title')}</h1>
        <ShieldIcon />
        <p>{t('welcome_description')}</p>
        {failure !== null && (
          <div className="auth-error-box" role="alert">
            <strong>{t('auth_error_title')}</strong>
            {failure}
          </div>
        )}
        <button type="button" className="auth-button" disabled={starting} onClick={() => void signIn()}>
          {starting ? (
            <>
              <SmallSpinner />
              {t('connecting')}
            </>
          ) : (
            <>
              <svg viewBox="0 0 24 24" width="16" height="16" fill="none" stroke="currentColor" strokeWidth="2" aria-hidden="true">
                <path d="M15 3h6v6M10 14 21 3M21 14v7H3V3h7" />
              </svg>
              {t('sign_in_button')}
            </>
          )}
        </button>
      </div>
      <VersionDisplay />
    </>
  );
}
