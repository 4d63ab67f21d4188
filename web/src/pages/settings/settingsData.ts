/**
 * What the settings sections read and how they save: the user's settings, the summary templates, and the
 * two save sequences (a name change first, and only when the trimmed name is not empty and differs from
 * the stored one; then the settings with every value of the form).
 */
import { apiClient } from '../../lib/api';
import type { OrganizationSettings, SummaryTemplateSummary, UserSettings } from '../../lib/api/types';
import {
  CURRENT_USER_KEY,
  callApi,
  invalidateApiData,
  organizationKey,
  organizationSettingsKey,
  useApiData,
  type ApiData,
} from '../../lib/data';

export const USER_SETTINGS_KEY = '/api/users/me/settings';
export const SUMMARY_TEMPLATES_KEY = '/api/summary-templates';

export function useUserSettings(): ApiData<UserSettings> {
  return useApiData(USER_SETTINGS_KEY, () => apiClient.users.usersMeSettingsRetrieve(), { retry: 1 });
}

export function useSummaryTemplates(): ApiData<SummaryTemplateSummary[]> {
  return useApiData(SUMMARY_TEMPLATES_KEY, async () => {
    const rows = await apiClient.summaryTemplates.summaryTemplatesList();
    return (Array.isArray(rows) ? rows : []).filter(
      (row): row is SummaryTemplateSummary => typeof row?.id === 'string' && typeof row.name === 'string',
    );
  });
}

/** The trimmed name when it should be saved: not empty and not the stored one. */
export function changedName(typed: string, stored: string | null | undefined): string | null {
  const name = typed.trim();
  return name !== '' && name !== (stored ?? '') ? name : null;
}

export interface AccountForm {
  name: string;
  email_notifications_enabled: boolean;
  marketing_emails_enabled: boolean;
  pexalo_language: string;
  /** A template id, or "" for none. */
  default_summary_structure: string;
}

export async function saveAccount(form: AccountForm, storedName: string | null | undefined): Promise<void> {
  const name = changedName(form.name, storedName);
  if (name !== null) {
    await callApi(() => apiClient.users.usersMePartialUpdate({ name }));
    await invalidateApiData(CURRENT_USER_KEY);
  }
  await callApi(() =>
    apiClient.users.usersMeSettingsPartialUpdate({
      email_notifications_enabled: form.email_notifications_enabled,
      marketing_emails_enabled: form.marketing_emails_enabled,
      pexalo_language: form.pexalo_language,
      default_summary_structure: form.default_summary_structure || null,
    }),
  );
  await invalidateApiData(USER_SETTINGS_KEY);
}

export interface OrganizationForm {
  organization_name: string;
  ai_prompt: string;
  vocabulary: string[];
  default_language: string;
  default_summary_structure: string;
}

export async function saveOrganization(id: string, form: OrganizationForm, storedName: string | null | undefined): Promise<void> {
  const name = changedName(form.organization_name, storedName);
  if (name !== null) {
    await callApi(() => apiClient.organizations.organizationsPartialUpdate(id, { organization_name: name }));
    await invalidateApiData(organizationKey(id));
  }
  const settings: Partial<OrganizationSettings> = {
    ai_prompt: form.ai_prompt,
    default_language: form.default_language,
    default_summary_structure: form.default_summary_structure || null,
    vocabulary: form.vocabulary,
  };
  await callApi(() => apiClient.organizations.organizationsSettingsPartialUpdate(id, settings));
  await invalidateApiData(organizationSettingsKey(id));
}

export const VOCABULARY_WORD_MAX = 255;

/** The list with `typed` added: trimmed, at most 255 characters, not already listed; else unchanged. */
export function addVocabularyWord(words: readonly string[], typed: string): readonly string[] {
  const word = typed.trim();
  if (word === '' || [...word].length > VOCABULARY_WORD_MAX || words.includes(word)) return words;
  return [...words, word];
}
