/**
 * Route "/auth/desktop": the web application's page, opened in the user's browser, that approves a
 * desktop sign-in request. It needs no shell.
 *
 * The desktop token arrives in the query parameter `code`. A signed-in user is asked to approve it with an
 * explicit click; only then is POST /api/auth/desktop-approve/ sent. A signed-out user is sent to the web
 * sign-in, which returns here afterwards. A failed approval is final for the visit.
 */
import { useEffect, useRef, useState } from 'react';
import { apiClient, URL_SCHEME } from '../../../lib/api';
import type { CurrentUser } from '../../../lib/api/types';
import { useTranslations } from '../../../root/LocaleProvider';
import { navigate, useQueryParam } from '../../../root/router';
import { CheckIcon, CompanyLogo, CrossIcon } from '../../auth-desktop/icons';
import { AuthStatusView } from '../../auth-desktop/SignInViews';
import '../../auth-desktop/auth-desktop.css';

export type ApprovalState = 'checking' | 'confirm' | 'approving' | 'success' | 'error' | 'login_required';

export const APP_LINK = `${URL_SCHEME}://auth-success`;
export const OPEN_APP_DELAY_MS = 1000;
export const OPEN_APP_HINT_MS = 5000;

interface UserQuery {
  loading: boolean;
  user: CurrentUser | null;
}

/** The signed-in user of this browser, or null (no token, refused, or unreachable). */
function useCurrentUser(): UserQuery {
  const [query, setQuery] = useState<UserQuery>({ loading: true, user: null });
  useEffect(() => {
    let cancelled = false;
    (async () => {
      try {
        await apiClient.configure();
        const user = await apiClient.users.usersMeRetrieve();
        if (!cancelled) setQuery({ loading: false, user });
      } catch {
        if (!cancelled) setQuery({ loading: false, user: null });
      }
    })();
    return () => {
      cancelled = true;
    };
  }, []);
  return query;
}

function openDesktopApp(): void {
  window.location.href = APP_LINK;
}

/** The approval went through: sends the user back to the desktop application. */
export function DesktopAuthSuccess() {
  const t = useTranslations('desktop_auth');
  const [hint, setHint] = useState(false);
  useEffect(() => {
    const open = setTimeout(openDesktopApp, OPEN_APP_DELAY_MS);
    const later = setTimeout(() => setHint(true), OPEN_APP_HINT_MS);
    return () => {
      clearTimeout(open);
      clearTimeout(later);
    };
  }, []);
  return (
    <div className="auth-card" data-auth-view="success">
      <CompanyLogo />
      <CheckIcon />
      <h1>{t('success_title')}</h1>
      <div className="auth-info-box">{hint ? t('click_to_open') : t('redirecting_to_app')}</div>
      <p>{hint ? t('app_not_opening') : t('app_should_open')}</p>
      {hint && (
        <button type="button" className="auth-button" onClick={openDesktopApp}>
          {t('open_desktop_app')}
        </button>
      )}
    </div>
  );
}

export default function DesktopAuthPage() {
  const t = useTranslations('desktop_auth');
  const code = useQueryParam('code');
  const { loading, user } = useCurrentUser();
  const [state, setState] = useState<ApprovalState>('checking');
  const [error, setError] = useState<string | null>(null);
  const approving = useRef(false);

  useEffect(() => {
    if (loading || state !== 'checking' || !code) return;
    if (user) {
      setState('confirm');
    } else {
      setState('login_required');
      navigate(`/login?redirectTo=${encodeURIComponent(`/auth/desktop?code=${encodeURIComponent(code)}`)}`);
    }
  }, [loading, user, code, state]);

  const approve = async () => {
    if (!code || approving.current) return;
    approving.current = true;
    setState('approving');
    try {
      await apiClient.configure();
      await apiClient.auth.authDesktopApproveCreate({ desktop_auth_token: code });
      setState('success');
    } catch (failure) {
      console.error('Failed to approve desktop auth:', failure);
      setError(t('error_approval_failed'));
      setState('error');
    }
  };

  let body;
  if (!code && !loading) {
    body = <ErrorView title={t('error_title')} text={t('error_no_code')} />;
  } else if (loading || state === 'checking') {
    return <AuthStatusView message={t('checking_auth')} view="checking" logo />;
  } else if (state === 'login_required') {
    return <AuthStatusView message={t('redirecting_to_login')} view="redirecting" logo />;
  } else if (state === 'approving') {
    return <AuthStatusView message={t('approving')} view="approving" logo />;
  } else if (state === 'success') {
    body = <DesktopAuthSuccess />;
  } else if (state === 'error') {
    body = <ErrorView title={t('error_title')} text={error ?? t('error_generic')} />;
  } else {
    body = (
      <div className="auth-card" data-auth-view="confirm">
        <CompanyLogo />
        <h1>{t('approve_title')}</h1>
        <p>{t('approve_description')}</p>
        {user?.email && <p className="auth-small-text">{user.email}</p>}
        <button type="button" className="auth-button" data-action="approve" onClick={() => void approve()}>
          {t('approve_button')}
        </button>
      </div>
    );
  }
  return <div className="auth-frame">{body}</div>;
}

function ErrorView({ title, text }: { title: string; text: string }) {
  return (
    <div className="auth-card" data-auth-view="error">
      <CompanyLogo />
      <CrossIcon />
      <h1>{title}</h1>
      <p>{text}</p>
    </div>
  );
}
