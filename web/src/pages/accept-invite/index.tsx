/**
 * Route "/accept-invite?token=…": joins the organization that sent the invitation with a password of at
 * least 8 characters (or a provider account); a token in the answer signs the window in, and the page
 * continues as a new account does.
 */
import { useState, type FormEvent } from 'react';
import { isDesktopShell } from '../../bridge';
import { AccountForm, AccountFrame, Divider, ErrorBox, Field, afterAccountCreated, useSubmission } from '../../components/account/AccountFrame';
import { acceptInvite, MIN_PASSWORD_LENGTH } from '../../components/account/browserAuth';
import { OAuthButtons, useOfferedProviders } from '../../components/account/OAuthButtons';
import { AppLink } from '../../components/navigation/AppLink';
import { useAuthProvider } from '../../root/auth';
import { useTranslations } from '../../root/LocaleProvider';
import { navigate, useQueryParam } from '../../root/router';

export default function AcceptInvitePage() {
  const t = useTranslations('accept_invite');
  const tl = useTranslations('login');
  const provider = useAuthProvider();
  const inviteToken = useQueryParam('token');
  const redirectTo = useQueryParam('redirectTo');
  const offered = useOfferedProviders();
  const [password, setPassword] = useState('');
  const [invalid, setInvalid] = useState<string | null>(null);
  const { pending, error, run } = useSubmission();
  const desktop = isDesktopShell();
  const next = () => navigate(afterAccountCreated(redirectTo, desktop));

  if (!inviteToken) {
    return (
      <AccountFrame title={t('title')} view="accept-invite-invalid">
        <ErrorBox title={t('error_title')} message={t('invalid_link')} />
        <p className="account-footer">
          {t('contact_admin')} <AppLink href="/login">{t('sign_in_link')}</AppLink>
        </p>
      </AccountFrame>
    );
  }

  const submit = (event: FormEvent) => {
    event.preventDefault();
    const problem = password.length < MIN_PASSWORD_LENGTH ? t('validation_password_min_length') : null;
    setInvalid(problem);
    if (problem) return;
    void run(async () => {
      const token = await acceptInvite(inviteToken, password);
      if (token) await provider.completeSignInWithToken(token);
      next();
    });
  };

  return (
    <AccountFrame title={t('title')} description={t('description')} view="accept-invite">
      <OAuthButtons onSuccess={next} />
      {offered.length > 0 && <Divider text={tl('oauth.divider_or')} />}
      {error !== null && <ErrorBox title={t('error_title')} message={error || t('accept_failed')} />}
      <AccountForm onSubmit={submit} pending={pending} label={t('accept_button')} pendingLabel={t('accepting')}>
        <Field
          name="password"
          type="password"
          autoComplete="new-password"
          label={t('password_label')}
          value={password}
          error={invalid}
          onChange={(event) => setPassword(event.target.value)}
        />
      </AccountForm>
      <p className="account-footer">
        {t('already_have_account')} <AppLink href="/login">{t('sign_in_link')}</AppLink>
      </p>
    </AccountFrame>
  );
}
