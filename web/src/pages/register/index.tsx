/**
 * Route "/register": a new account with its organization, by form or by a provider account. The new
 * account's token signs the window in (inside the desktop shell through the native sign-in record); it
 * then continues to the welcome page in a browser (with `redirectTo` carried along) and to `redirectTo`
 * (else "/") inside the desktop shell.
 */
import { useState, type FormEvent } from 'react';
import { isDesktopShell } from '../../bridge';
import {
  AccountForm,
  AccountFrame,
  Divider,
  ErrorBox,
  Field,
  afterAccountCreated,
  useSubmission,
  withRedirect,
} from '../../components/account/AccountFrame';
import { isEmailAddress, MIN_PASSWORD_LENGTH, register } from '../../components/account/browserAuth';
import { OAuthButtons, useOfferedProviders } from '../../components/account/OAuthButtons';
import { AppLink } from '../../components/navigation/AppLink';
import { getMarketingUrl } from '../../lib/api';
import { useAuthProvider } from '../../root/auth';
import { useTranslations } from '../../root/LocaleProvider';
import { navigate, useQueryParam } from '../../root/router';

type FieldName = 'email' | 'name' | 'organization_name' | 'password';

export default function RegisterPage() {
  const t = useTranslations('register');
  const tl = useTranslations('login');
  const provider = useAuthProvider();
  const redirectTo = useQueryParam('redirectTo');
  const offered = useOfferedProviders();
  const [values, setValues] = useState<Record<FieldName, string>>({ email: '', name: '', organization_name: '', password: '' });
  const [errors, setErrors] = useState<Partial<Record<FieldName, string>>>({});
  const { pending, error, run } = useSubmission();
  const desktop = isDesktopShell();
  const next = () => navigate(afterAccountCreated(redirectTo, desktop));

  const submit = (event: FormEvent) => {
    event.preventDefault();
    const found: Partial<Record<FieldName, string>> = {};
    if (values.email.trim() === '') found.email = t('validation_email_required');
    else if (!isEmailAddress(values.email)) found.email = t('validation_email_invalid');
    if (values.name.trim() === '') found.name = t('validation_name_required');
    if (values.organization_name.trim() === '') found.organization_name = t('validation_organization_required');
    if (values.password.length < MIN_PASSWORD_LENGTH) found.password = t('validation_password_min_length');
    setErrors(found);
    if (Object.keys(found).length > 0) return;
    void run(async () => {
      const token = await register({
        name: values.name.trim(),
        email: values.email.trim(),
        password: values.password,
        organization_name: values.organization_name.trim(),
      });
      await provider.completeSignInWithToken(token);
      next();
    });
  };

  const field = (name: FieldName, label: string, type = 'text', autoComplete?: string) => (
    <Field
      name={name}
      type={type}
      autoComplete={autoComplete}
      label={label}
      value={values[name]}
      error={errors[name]}
      onChange={(event) => setValues({ ...values, [name]: event.target.value })}
    />
  );

  return (
    <AccountFrame title={t('create_account_title')} view="register">
      <OAuthButtons onSuccess={next} />
      {offered.length > 0 && <Divider text={tl('oauth.divider_or')} />}
      {error !== null && <ErrorBox title={t('error_title')} message={error || t('registration_failed')} />}
      <AccountForm onSubmit={submit} pending={pending} label={t('create_account_button')} pendingLabel={t('creating_account')}>
        {field('email', t('email_label'), 'email', 'email')}
        {field('name', t('full_name_label'), 'text', 'name')}
        {field('organization_name', t('organization_name_label'), 'text', 'organization')}
        {field('password', t('password_label'), 'password', 'new-password')}
      </AccountForm>
      <p className="account-small">
        {t('terms_agreement')}{' '}
        <a href={getMarketingUrl('terms')} target="_blank" rel="noopener noreferrer">
          {t('terms_of_service')}
        </a>{' '}
        {tl('oauth.and')}{' '}
        <a href={getMarketingUrl('privacy')} target="_blank" rel="noopener noreferrer">
          {t('privacy_policy')}
        </a>
        .
      </p>
      <p className="account-footer">
        {t('already_have_account')} <AppLink href={withRedirect('/login', redirectTo)}>{t('sign_in_link')}</AppLink>
      </p>
    </AccountFrame>
  );
}
