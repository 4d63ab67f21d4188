/**
 * Sends the assistant's bot to a meeting by its address, with a summary template: the organization's
 * default until the user picks another (or none). Closing is ignored while the invitation is on its way
 * and clears the fields.
 */
import { useState, type FormEvent } from 'react';
import { Dialog } from '../../components/dialog/Dialog';
import { apiClient, type SummaryTemplateSummary } from '../../lib/api';
import { callApi, useApiData, useOrganizationSettings } from '../../lib/data';
import { useTranslations } from '../../root/LocaleProvider';
import { useToast } from '../../root/toasts';

export const SUMMARY_TEMPLATES_KEY = '/api/summary-templates';

export function InviteBotDialog({ open, onOpenChange }: { open: boolean; onOpenChange: (open: boolean) => void }) {
  const t = useTranslations('dashboard');
  const tt = useTranslations('templates');
  const tc = useTranslations('common');
  const toast = useToast();
  const { data: settings } = useOrganizationSettings();
  const { data: templates } = useApiData<SummaryTemplateSummary[]>(open ? SUMMARY_TEMPLATES_KEY : null, () =>
    apiClient.summaryTemplates.summaryTemplatesList() as unknown as Promise<SummaryTemplateSummary[]>,
  );
  const [address, setAddress] = useState('');
  /** The user's pick ("" for no template), or null while the organization's default shows. */
  const [picked, setPicked] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  const template = picked ?? settings?.default_summary_structure ?? '';

  const close = () => {
    if (sending) return;
    setAddress('');
    setPicked(null);
    onOpenChange(false);
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const meetingUrl = address.trim();
    if (!meetingUrl || sending) return;
    setSending(true);
    try {
      await callApi(() =>
        apiClient.meetings.meetingsInviteBotCreate({ meeting_url: meetingUrl, ...(template ? { summary_template_id: template } : {}) }),
      );
      toast.showSuccess(t('invite_bot.success'));
      setSending(false);
      setAddress('');
      setPicked(null);
      onOpenChange(false);
    } catch (error) {
      console.error('Inviting the bot failed:', error instanceof Error ? error.message : error);
      toast.showError(t('invite_bot.error'));
      setSending(false);
    }
  };

  const known = (templates ?? []).some((item) => item.id === template);
  return (
    <Dialog
      open={open}
      onOpenChange={(next) => (next ? onOpenChange(true) : close())}
      title={t('invite_bot.title')}
      description={t('invite_bot.description')}
      data-invite-bot=""
    >
      <form className="home-dialog-form" onSubmit={(event) => void submit(event)}>
        <label className="home-field">
          <span className="home-field-label">{t('invite_bot.meeting_url_label')}</span>
          <input
            type="url"
            className="text-input"
            value={address}
            onChange={(event) => setAddress(event.target.value)}
            placeholder={t('invite_bot.meeting_url_placeholder')}
            autoFocus
            disabled={sending}
            data-invite-url=""
          />
        </label>
        <label className="home-field">
          <span className="home-field-label">{t('invite_bot.template_label')}</span>
          <select
            className="text-input"
            value={template}
            onChange={(event) => setPicked(event.target.value)}
            disabled={sending}
            data-invite-template=""
          >
            <option value="">{tt('no_template')}</option>
            {template && !known && <option value={template}>{tc('loading')}</option>}
            {(templates ?? []).map((item) => (
              <option key={item.id} value={item.id}>
                {item.name}
              </option>
            ))}
          </select>
        </label>
        <div className="dialog-actions">
          <button type="button" className="btn btn-ghost" onClick={close} disabled={sending}>
            {tc('cancel')}
          </button>
          <button type="submit" className="btn btn-primary" disabled={sending || address.trim() === ''} data-invite-submit="">
            {sending && <span className="inline-spinner" aria-hidden="true" />}
            {t('invite_bot.submit')}
          </button>
        </div>
      </form>
    </Dialog>
  );
}
