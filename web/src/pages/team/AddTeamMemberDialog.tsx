/**
 * Invites a person to the organization: a name (optional), an e-mail and a role. Closing is ignored
 * while the invitation is sent, and clears the fields.
 */
import { useState } from 'react';
import { Dialog } from '../../components/dialog/Dialog';
import { apiClient } from '../../lib/api';
import { callApi, refreshUsers } from '../../lib/data';
import { useTranslations } from '../../root/LocaleProvider';
import { useToast } from '../../root/toasts';

export function AddTeamMemberDialog({ open, onOpenChange }: { open: boolean; onOpenChange: (open: boolean) => void }) {
  const t = useTranslations('team');
  const { showSuccess, showError } = useToast();
  const [name, setName] = useState('');
  const [email, setEmail] = useState('');
  const [admin, setAdmin] = useState(false);
  const [submitting, setSubmitting] = useState(false);

  const close = (next: boolean) => {
    if (next) return onOpenChange(true);
    if (submitting) return;
    setName('');
    setEmail('');
    setAdmin(false);
    onOpenChange(false);
  };

  const submit = async () => {
    setSubmitting(true);
    try {
      const trimmed = name.trim();
      await callApi(() => apiClient.users.usersCreate({ ...(trimmed ? { name: trimmed } : {}), email: email.trim(), is_admin: admin }));
      showSuccess(t('member_added_success'));
      void refreshUsers();
      setSubmitting(false);
      setName('');
      setEmail('');
      setAdmin(false);
      onOpenChange(false);
    } catch (error) {
      console.error('[AddTeamMember] invite failed:', error instanceof Error ? error.message : error);
      showError(t('member_add_error'));
      setSubmitting(false);
    }
  };

  return (
    <Dialog open={open} onOpenChange={close} title={t('add_member_title')} description={t('add_member_description')} data-add-member="">
      <form
        className="team-form"
        onSubmit={(event) => {
          event.preventDefault();
          if (!submitting) void submit();
        }}
      >
        <label className="team-form-field">
          <span>{t('name')}</span>
          <input className="text-input" value={name} placeholder={t('name_placeholder')} autoFocus onChange={(e) => setName(e.target.value)} data-member-field="name" />
        </label>
        <label className="team-form-field">
          <span>{t('email')}</span>
          <input
            className="text-input"
            type="email"
            required
            value={email}
            placeholder={t('email_placeholder')}
            onChange={(e) => setEmail(e.target.value)}
            data-member-field="email"
          />
        </label>
        <label className="team-form-field">
          <span>{t('role')}</span>
          <select className="text-input" value={admin ? 'admin' : 'member'} onChange={(e) => setAdmin(e.target.value === 'admin')} data-member-field="role">
            <option value="member">{t('member')}</option>
            <option value="admin">{t('admin')}</option>
          </select>
        </label>
        <div className="dialog-actions">
          <button type="button" className="btn btn-ghost" disabled={submitting} onClick={() => close(false)}>
            {t('cancel')}
          </button>
          <button type="submit" className="btn btn-primary" disabled={submitting} data-member-submit="">
            {submitting ? t('adding') : t('add_member')}
          </button>
        </div>
      </form>
    </Dialog>
  );
}
