/** Route "/forgot-password": asks the service to send a link for setting a new password. */
import { useState, type FormEvent } from 'react';
import { AccountForm, AccountFrame, ErrorBox, Field, useSubmission } from '../../components/account/AccountFrame';
import { isEmailAddress, requestPasswordReset } from '../../components/account/browserAuth';
import { AppLink } from '../../components/navigation/AppLink';
import { useTranslations } from '../../root/LocaleProvider';

export default function ForgotPasswordPage() {
  const t = useTranslations('forgot_password');
  const [email, setEmail] = useState('');
  const [invalid, setInvalid] = useState<string | null>(null);
  const [sent, setSent] = useState(false);
  const { pending, error, run } = useSubmission();

  if (sent) {
    return (
      <AccountFrame title={t('success_title')} view="forgot-password-sent">
        <div className="account-result">
          <p className="account-description">{t('success_message')}</p>
          <AppLink href="/login" className="btn btn-outline account-submit">
            {t('return_to_login')}
          </AppLink>
        </div>
      </AccountFrame>
    );
  }

  const submit = (event: FormEvent) => {
    event.preventDefault();
    const problem = email.trim() === '' ? t('validation_email_required') : isEmailAddress(email) ? null : t('validation_email_invalid');
    setInvalid(problem);
    if (problem) return;
    void run(async () => {
      await requestPasswordReset(email.trim());
      setSent(true);
    });
  };

  return (
    <AccountFrame title={t('reset_password_title')} description={t('reset_password_description')} view="forgot-password">
      {error !== null && <ErrorBox title={t('error_title')} message={error || t('reset_failed')} />}
      <AccountForm onSubmit={submit} pending={pending} label={t('reset_password_button')} pendingLabel={t('sending_button')}>
        <Field
          name="email"
          type="email"
          autoComplete="email"
          label={t('email_label')}
          value={email}
          error={invalid}
          onChange={(event) => setEmail(event.target.value)}
        />
      </AccountForm>
      <p className="account-footer">
        <AppLink href="/login">{t('back_to_login')}</AppLink>
      </p>
    </AccountFrame>
  );
}
