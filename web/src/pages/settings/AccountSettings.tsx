/**
 * The account section: name (the e-mail shown, not editable), the two e-mail preferences, the assistant's
 * language and the default summary template. Reset restores the loaded values; saving changes the name
 * first when it changed, then the settings.
 */
import { useEffect, useState, type FormEvent } from 'react';
import { OptionMenu, type MenuOption } from '../../components/option-menu/OptionMenu';
import type { CurrentUser, SummaryTemplateSummary, UserSettings } from '../../lib/api/types';
import { useCurrentUser } from '../../lib/data';
import { useTranslations } from '../../root/LocaleProvider';
import { useToast } from '../../root/toasts';
import { assistantLanguageChoices } from './languages';
import { flagsShown } from './LanguageAppearanceSettings';
import { CheckboxField, SaveRow, SectionStatus, SettingsBlock } from './SettingsForm';
import { saveAccount, useSummaryTemplates, useUserSettings, type AccountForm } from './settingsData';

function formOf(user: CurrentUser, settings: UserSettings): AccountForm {
  return {
    name: user.name ?? '',
    email_notifications_enabled: settings.email_notifications_enabled === true,
    marketing_emails_enabled: settings.marketing_emails_enabled === true,
    pexalo_language: settings.pexalo_language || 'english',
    default_summary_structure: settings.default_summary_structure ?? '',
  };
}

/**
 * The template choices: none, then the templates. While the templates load and a template is chosen, that
 * one shows as loading.
 */
export function templateChoices(
  templates: readonly SummaryTemplateSummary[] | undefined,
  chosen: string,
  noneLabel: string,
  loadingLabel: string,
): Array<MenuOption<string>> {
  const none = { value: '', label: noneLabel };
  if (!templates) return chosen ? [none, { value: chosen, label: loadingLabel }] : [none];
  return [none, ...templates.map((template) => ({ value: template.id, label: template.name }))];
}

export function AccountSettings() {
  const t = useTranslations('settings');
  const tc = useTranslations('common');
  const toast = useToast();
  const { data: user, error: userError } = useCurrentUser();
  const { data: settings, error: settingsError } = useUserSettings();
  const { data: templates } = useSummaryTemplates();
  const [form, setForm] = useState<AccountForm | null>(null);
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    if (user && settings) setForm(formOf(user, settings));
  }, [user, settings]);

  if (!form || !user) {
    const failed = (!user && userError) || (!settings && settingsError);
    return (
      <section className="settings-section" data-settings-section="account">
        <h2 className="settings-heading">{t('account_settings.title')}</h2>
        <SectionStatus
          text={failed ? t('account_settings.error_loading') : t('account_settings.loading')}
          error={Boolean(failed)}
        />
      </section>
    );
  }

  const set = <K extends keyof AccountForm>(key: K, value: AccountForm[K]) => setForm({ ...form, [key]: value });

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (saving) return;
    setSaving(true);
    try {
      await saveAccount(form, user.name);
      toast.showSuccess(t('account_settings.settings_updated_message'));
    } catch (error) {
      console.error('[Settings] saving the account failed:', error instanceof Error ? error.message : error);
      toast.showError(t('account_settings.update_failed'), t('account_settings.update_failed_message'));
    } finally {
      setSaving(false);
    }
  };

  return (
    <section className="settings-section" data-settings-section="account">
      <h2 className="settings-heading">{t('account_settings.title')}</h2>
      <hr className="settings-divider" />
      <form className="settings-form" onSubmit={(event) => void submit(event)}>
        <SettingsBlock id="account-info" title={t('account_settings.account_info')} description={t('account_settings.account_info_description')}>
          <div className="settings-fields">
            <label className="settings-field">
              <span className="settings-field-label">{t('account_settings.name_label')}</span>
              <input className="text-input" name="name" value={form.name} onChange={(event) => set('name', event.target.value)} />
            </label>
            <label className="settings-field">
              <span className="settings-field-label">{t('account_settings.email_label')}</span>
              <input className="text-input" name="email" value={user.email ?? ''} disabled readOnly />
            </label>
          </div>
        </SettingsBlock>
        <SettingsBlock
          id="email-notifications"
          title={t('account_settings.email_notifications')}
          description={t('account_settings.email_notifications_description')}
        >
          <CheckboxField
            id="settings-email-notifications"
            label={t('account_settings.email_notifications_enable')}
            checked={form.email_notifications_enabled}
            onChange={(value) => set('email_notifications_enabled', value)}
          />
        </SettingsBlock>
        <SettingsBlock
          id="marketing-emails"
          title={t('account_settings.marketing_emails')}
          description={t('account_settings.marketing_emails_description')}
        >
          <CheckboxField
            id="settings-marketing-emails"
            label={t('account_settings.marketing_emails_enable')}
            checked={form.marketing_emails_enabled}
            onChange={(value) => set('marketing_emails_enabled', value)}
          />
        </SettingsBlock>
        <SettingsBlock id="pexalo-language" title={t('account_settings.pexalo_language')} description={t('account_settings.pexalo_language_description')}>
          <OptionMenu
            value={form.pexalo_language}
            options={assistantLanguageChoices(flagsShown())}
            onChange={(value) => set('pexalo_language', value)}
            ariaLabel={t('account_settings.select_pexalo_language')}
            size="full"
            className="settings-select"
          />
        </SettingsBlock>
        <SettingsBlock
          id="default-summary-template"
          title={t('account_settings.default_summary_template')}
          description={t('account_settings.default_summary_template_description')}
        >
          <OptionMenu
            value={form.default_summary_structure}
            options={templateChoices(templates, form.default_summary_structure, t('account_settings.no_default_template'), tc('loading'))}
            onChange={(value) => set('default_summary_structure', value)}
            ariaLabel={t('account_settings.default_summary_template')}
            size="full"
            className="settings-select"
          />
        </SettingsBlock>
        <SaveRow saving={saving} onReset={() => settings && setForm(formOf(user, settings))} />
      </form>
    </section>
  );
}
