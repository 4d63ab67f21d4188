/**
 * The settings page's sections and the address of each: "/settings?tab=<section>", the account section
 * without `tab`. An unknown or missing `tab` shows the account section; "agents" lives on its own page.
 */

export const SETTINGS_TABS = ['account', 'organization', 'integrations', 'app'] as const;
export type SettingsTab = (typeof SETTINGS_TABS)[number];

/** The page that `tab=agents` is moved to. */
export const AGENTS_PATH = '/agents';

/** The section a `tab` value shows, or the address it is replaced with. */
export function resolveSettingsTab(tab: string | null): { tab: SettingsTab } | { redirect: string } {
  if (tab === 'agents') return { redirect: AGENTS_PATH };
  return { tab: (SETTINGS_TABS as readonly string[]).includes(tab ?? '') ? (tab as SettingsTab) : 'account' };
}

/** The address of a section. */
export function settingsTabAddress(tab: SettingsTab): string {
  return tab === 'account' ? '/settings' : `/settings?tab=${tab}`;
}
