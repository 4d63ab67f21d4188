/** Pages for administrators only: a spinner while the user loads, then the page or why it is withheld. */
import { ShieldAlert } from '../../components/icons';
import type { ReactNode } from 'react';
import { useCurrentUser } from '../../lib/data';
import { useTranslations } from '../LocaleProvider';

function GateMessage({ title, text, view }: { title: string; text: string; view: string }) {
  return (
    <div className="gate-message" data-admin-gate={view}>
      <span className="gate-icon">
        <ShieldAlert size={22} aria-hidden />
      </span>
      <h1>{title}</h1>
      <p>{text}</p>
    </div>
  );
}

export function AdminGate({ children }: { children: ReactNode }) {
  const t = useTranslations('errors');
  const { data: user, error, isLoading } = useCurrentUser();
  if (isLoading || (!user && !error)) {
    return (
      <div className="gate-message" data-admin-gate="loading">
        <div className="inline-spinner" role="status" />
      </div>
    );
  }
  if (!user) return <GateMessage view="error" title={t('access_error')} text={t('access_error_description')} />;
  if (user.is_admin !== true) return <GateMessage view="denied" title={t('access_denied')} text={t('access_denied_description')} />;
  return <>{children}</>;
}
