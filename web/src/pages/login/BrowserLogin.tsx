/**
 * The browser's sign-in page: the provider buttons and the e-mail form. Once signed in (also when the
 * page opens signed in) it moves to `redirectTo` of this origin, else to "/".
 */
import { useEffect, useRef, useState, type FormEvent } from 'react';
import { AccountForm, AccountFrame, Divider, ErrorBox, Field, useSubmission, withRedirect } from '../../components/account/AccountFrame';
import { signInWithPassword, isEmailAddress } from '../../components/account/browserAuth';
import { OAuthButtons, useOfferedProviders } from '../../components/account/OAuthButtons';
import { AppLink } from '../../components/navigation/AppLink';
import { useAuth, useAuthProvider } from '../../root/auth';
import { useTranslations } from '../../root/LocaleProvider';
import { navigate, useQueryParam } from '../../root/router';
import { safeRedirectPath } from '../auth-desktop/authError';
import { AuthStatusView } from '../auth-desktop/SignInViews';

type Errors = Partial<Record<'email' | 'password', string>>;

export default function BrowserLogin() {
  const t = useTranslations('login');
  const { isAuthenticated, isLoading } = useAuth();
  const provider = useAuthProvider();
  const redirectTo = useQueryParam('redirectTo');
  const offered = useOfferedProviders();
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [errors, setErrors] = useState<Errors>({});
  const { pending, error, run } = useSubmission();

  // Moves once: after the move this page may draw again before the next one replaces it.
  const moved = useRef(false);
  useEffect(() => {
    if (!isAuthenticated || moved.current) return;
    moved.current = true;
    navigate(safeRedirectPath(redirectTo), { replace: true });
  }, [isAuthenticated, redirectTo]);

  if (isLoading && !pending) return <AuthStatusView message={t('checking_auth')} view="checking" />;
  if (isAuthenticated) return <AuthStatusView message={t('redirecting')} view="redirecting" />;

  const submit = (event: FormEvent) => {
    event.preventDefault();
    const found: Errors = {};
    if (email.trim() === '') found.email = t('validation_email_required');
    else if (!isEmailAddress(email)) found.email = t('validation_email_invalid');
    if (password === '') found.password = t('validation_password_required');
    setErrors(found);
    if (Object.keys(found).length > 0) return;
    void run(async () => {
      const token = await signInWithPassword(email.trim(), password);
      await provider.completeSignInWithToken(token);
    });
  };

  return (
    <AccountFrame title={t('sign_in_title')} view="login">
      <OAuthButtons onSuccess={() => navigate(safeRedirectPath(redirectTo), { replace: true })} />
      {offered.length > 0 && <Divider text={t('oauth_divider')} />}
      {error !== null && <ErrorBox title={t('error_title')} message={error || t('login_failed')} />}
      <AccountForm onSubmit={submit} pending={pending} label={t('login_button')} pendingLabel={t('signing_in')}>
        <Field
          name="email"
          type="email"
          autoComplete="email"
          label={t('email_label')}
          value={email}
          error={errors.email}
          onChange={(event) => setEmail(event.target.value)}
        />
        <Field
          name="password"
          type="password"
          autoComplete="current-password"
          label={t('password_label')}
          value={password}
          error={errors.password}
          onChange={(event) => setPassword(event.target.value)}
        />
        <div className="account-field-row">
          <AppLink href="/forgot-password">{t('forgot_password')}</AppLink>
        </div>
      </AccountForm>
      <p className="account-footer">
        {t('no_account_text')} <AppLink href={withRedirect('/register', redirectTo)}>{t('sign_up_link')}</AppLink>
      </p>
    </AccountFrame>
  );
}
