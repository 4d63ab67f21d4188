/**
 * The organization section (administrators only): company name, the assistant's instructions, the
 * vocabulary, the default language and the default summary template. Saving changes the name first when
 * it changed, then the settings.
 */
import { useEffect, useState, type FormEvent, type KeyboardEvent } from 'react';
import { X } from '../../components/icons';
import { OptionMenu } from '../../components/option-menu/OptionMenu';
import type { Organization, OrganizationSettings } from '../../lib/api/types';
import { useCurrentOrganization, useOrganizationSettings } from '../../lib/data';
import { useTranslations } from '../../root/LocaleProvider';
import { useToast } from '../../root/toasts';
import { templateChoices } from './AccountSettings';
import { assistantLanguageChoices } from './languages';
import { flagsShown } from './LanguageAppearanceSettings';
import { SaveRow, SectionStatus, SettingsBlock } from './SettingsForm';
import { addVocabularyWord, saveOrganization, useSummaryTemplates, type OrganizationForm } from './settingsData';

function formOf(organization: Organization, settings: OrganizationSettings): OrganizationForm {
  return {
    organization_name: organization.organization_name ?? '',
    ai_prompt: settings.ai_prompt ?? '',
    vocabulary: Array.isArray(settings.vocabulary) ? settings.vocabulary.filter((w) => typeof w === 'string') : [],
    default_language: settings.default_language || 'english',
    default_summary_structure: settings.default_summary_structure ?? '',
  };
}

function VocabularyField({ words, onChange }: { words: string[]; onChange: (words: string[]) => void }) {
  const t = useTranslations('settings');
  const [typed, setTyped] = useState('');
  const add = () => {
    const next = addVocabularyWord(words, typed);
    if (next !== words) onChange([...next]);
    setTyped('');
  };
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    add();
  };
  return (
    <div className="settings-vocabulary">
      <div className="settings-vocabulary-input">
        <input
          className="text-input"
          name="vocabulary"
          value={typed}
          placeholder={t('organization_general_settings.vocabulary_placeholder')}
          onChange={(event) => setTyped(event.target.value)}
          onKeyDown={onKeyDown}
        />
        <button type="button" className="btn btn-outline" onClick={add} disabled={typed.trim() === ''}>
          {t('organization_general_settings.vocabulary_add')}
        </button>
      </div>
      {words.length > 0 && (
        <ul className="settings-vocabulary-words">
          {words.map((word) => (
            <li key={word} className="settings-vocabulary-word" data-vocabulary-word={word}>
              <span>{word}</span>
              <button
                type="button"
                className="settings-vocabulary-remove"
                aria-label={t('organization_general_settings.vocabulary_remove', { word })}
                onClick={() => onChange(words.filter((w) => w !== word))}
              >
                <X size={12} aria-hidden />
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

export function OrganizationSettingsSection() {
  const t = useTranslations('settings');
  const tc = useTranslations('common');
  const toast = useToast();
  const { data: organization, error: organizationError } = useCurrentOrganization();
  const { data: settings, error: settingsError } = useOrganizationSettings();
  const { data: templates } = useSummaryTemplates();
  const [form, setForm] = useState<OrganizationForm | null>(null);
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    if (organization && settings) setForm(formOf(organization, settings));
  }, [organization, settings]);

  if (!form || !organization || !settings) {
    const failed = (!organization && organizationError) || (!settings && settingsError);
    return (
      <section className="settings-section" data-settings-section="organization">
        <h2 className="settings-heading">{t('organization_general_settings.title')}</h2>
        <SectionStatus
          text={failed ? t('organization_general_settings.error_loading') : t('organization_general_settings.loading')}
          error={Boolean(failed)}
        />
      </section>
    );
  }

  const set = <K extends keyof OrganizationForm>(key: K, value: OrganizationForm[K]) => setForm({ ...form, [key]: value });

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (saving) return;
    setSaving(true);
    try {
      await saveOrganization(organization.id, form, organization.organization_name);
      toast.showSuccess(t('organization_general_settings.settings_updated_message'));
    } catch (error) {
      console.error('[Settings] saving the organization failed:', error instanceof Error ? error.message : error);
      toast.showError(t('organization_general_settings.update_failed'), t('organization_general_settings.update_failed_message'));
    } finally {
      setSaving(false);
    }
  };

  return (
    <section className="settings-section" data-settings-section="organization">
      <h2 className="settings-heading">{t('organization_general_settings.title')}</h2>
      <hr className="settings-divider" />
      <form className="settings-form" onSubmit={(event) => void submit(event)}>
        <SettingsBlock
          id="company-name"
          title={t('organization_general_settings.company_name')}
          description={t('organization_general_settings.company_name_description')}
        >
          <input
            className="text-input"
            name="organization_name"
            aria-label={t('organization_general_settings.company_name')}
            value={form.organization_name}
            placeholder={t('organization_general_settings.company_name_placeholder')}
            onChange={(event) => set('organization_name', event.target.value)}
          />
        </SettingsBlock>
        <SettingsBlock
          id="custom-ai-prompt"
          title={t('organization_general_settings.custom_ai_prompt')}
          description={t('organization_general_settings.custom_ai_prompt_description')}
        >
          <textarea
            className="text-input settings-textarea"
            name="ai_prompt"
            rows={4}
            aria-label={t('organization_general_settings.custom_ai_prompt')}
            value={form.ai_prompt}
            placeholder={t('organization_general_settings.custom_ai_prompt_placeholder')}
            onChange={(event) => set('ai_prompt', event.target.value)}
          />
        </SettingsBlock>
        <SettingsBlock
          id="vocabulary"
          title={t('organization_general_settings.vocabulary')}
          description={t('organization_general_settings.vocabulary_description')}
        >
          <VocabularyField words={form.vocabulary} onChange={(words) => set('vocabulary', words)} />
        </SettingsBlock>
        <SettingsBlock
          id="default-language"
          title={t('organization_general_settings.default_language')}
          description={t('organization_general_settings.default_language_description')}
        >
          <OptionMenu
            value={form.default_language}
            options={assistantLanguageChoices(flagsShown())}
            onChange={(value) => set('default_language', value)}
            ariaLabel={t('organization_general_settings.default_language')}
            size="full"
            className="settings-select"
          />
        </SettingsBlock>
        <SettingsBlock
          id="org-default-summary-template"
          title={t('organization_general_settings.default_summary_template')}
          description={t('organization_general_settings.default_summary_template_description')}
        >
          <OptionMenu
            value={form.default_summary_structure}
            options={templateChoices(templates, form.default_summary_structure, t('organization_general_settings.no_default_template'), tc('loading'))}
            onChange={(value) => set('default_summary_structure', value)}
            ariaLabel={t('organization_general_settings.default_summary_template')}
            size="full"
            className="settings-select"
          />
        </SettingsBlock>
        <SaveRow saving={saving} onReset={() => setForm(formOf(organization, settings))} />
      </form>
    </section>
  );
}
