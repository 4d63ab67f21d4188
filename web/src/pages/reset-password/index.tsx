/**
 * Route "/reset-password?user_id=…&token=…": sets a new password of at least 8 characters, then moves to
 * the sign-in page 2 s later. A link without both values offers to ask for a new one.
 */
import { useEffect, useState, type FormEvent } from 'react';
import { AccountForm, AccountFrame, ErrorBox, Field, useSubmission } from '../../components/account/AccountFrame';
import { confirmPasswordReset, MIN_PASSWORD_LENGTH } from '../../components/account/browserAuth';
import { AppLink } from '../../components/navigation/AppLink';
import { useTranslations } from '../../root/LocaleProvider';
import { navigate, useQueryParam } from '../../root/router';

export const LOGIN_AFTER_RESET_MS = 2000;

export default function ResetPasswordPage() {
  const t = useTranslations('reset_password');
  const userId = useQueryParam('user_id');
  const token = useQueryParam('token');
  const [password, setPassword] = useState('');
  const [invalid, setInvalid] = useState<string | null>(null);
  const [done, setDone] = useState(false);
  const { pending, error, run } = useSubmission();

  useEffect(() => {
    if (!done) return undefined;
    const timer = setTimeout(() => navigate('/login'), LOGIN_AFTER_RESET_MS);
    return () => clearTimeout(timer);
  }, [done]);

  if (!userId || !token) {
    return (
      <AccountFrame title={t('title')} view="reset-password-invalid">
        <ErrorBox title={t('error_title')} message={t('invalid_link')} />
        <AppLink href="/forgot-password" className="btn btn-outline account-submit">
          {t('request_new_link')}
        </AppLink>
      </AccountFrame>
    );
  }

  if (done) {
    return (
      <AccountFrame title={t('success_title')} view="reset-password-done">
        <p className="account-description">{t('success_message')}</p>
      </AccountFrame>
    );
  }

  const submit = (event: FormEvent) => {
    event.preventDefault();
    const problem = password.length < MIN_PASSWORD_LENGTH ? t('validation_password_min_length') : null;
    setInvalid(problem);
    if (problem) return;
    void run(async () => {
      await confirmPasswordReset(userId, token, password);
      setDone(true);
    });
  };

  return (
    <AccountFrame title={t('title')} description={t('description')} view="reset-password">
      {error !== null && <ErrorBox title={t('error_title')} message={error || t('reset_failed')} />}
      <AccountForm onSubmit={submit} pending={pending} label={t('reset_button')} pendingLabel={t('resetting')}>
        <Field
          name="new_password"
          type="password"
          autoComplete="new-password"
          label={t('password_label')}
          value={password}
          error={invalid}
          onChange={(event) => setPassword(event.target.value)}
        />
      </AccountForm>
      <p className="account-footer">
        {t('remember_password')} <AppLink href="/login">{t('sign_in_link')}</AppLink>
      </p>
    </AccountFrame>
  );
}
