/**
 * The starting points of a new agent: 27 starters in six groups, each with an emoji and, for some, the
 * integration it needs. Their names, triggers and actions are catalog texts
 * ("agents.starters.{key}.name", ".trigger", ".action").
 */
import type { IntegrationRegistryEntry } from '../../lib/api/types';

export const STARTER_GROUPS = ['general', 'client_work', 'commercial', 'team', 'product', 'leadership'] as const;
export type StarterGroup = (typeof STARTER_GROUPS)[number];

export interface Starter {
  key: string;
  group: StarterGroup;
  emoji: string;
  requires?: string;
}

const s = (group: StarterGroup, key: string, emoji: string, requires?: string): Starter => ({ key, group, emoji, ...(requires ? { requires } : {}) });

export const STARTERS: readonly Starter[] = [
  s('general', 'action_item_collector', '✅'),
  s('general', 'my_action_items', '📌'),
  s('general', 'decision_logger', '🧭'),
  s('general', 'meeting_recap', '📝'),
  s('general', 'open_questions_tracker', '🔍'),
  s('general', 'risk_concern_flagger', '⚠️'),
  s('general', 'key_numbers_dates', '🔢'),
  s('general', 'meeting_coach', '🎯'),
  s('general', 'gdocs_recap', '📄', 'google_drive'),
  s('client_work', 'client_call_recap', '🤝'),
  s('client_work', 'scope_creep_watcher', '📐'),
  s('client_work', 'client_status_report', '📊'),
  s('commercial', 'follow_up_drafter', '✉️'),
  s('commercial', 'objection_log', '🛡️'),
  s('commercial', 'competitor_mentions', '🔭'),
  s('commercial', 'hubspot_deal_notes', '💰', 'hubspot'),
  s('commercial', 'hubspot_contact_updater', '👤', 'hubspot'),
  s('team', 'standup_summary', '☀️'),
  s('team', 'blocker_flagger', '🚧'),
  s('team', 'retro_summarizer', '🔄'),
  s('team', 'one_on_one_notes', '💬'),
  s('team', 'jira_issue_creator', '🧩', 'atlassian'),
  s('team', 'confluence_notes', '📓', 'atlassian'),
  s('product', 'user_research_insights', '🎤'),
  s('product', 'bug_report_drafter', '🐛'),
  s('leadership', 'interview_scorecard', '⭐'),
  s('leadership', 'exec_briefing', '🏛️'),
];

export type StarterKey = (typeof STARTERS)[number]['key'];

export function findStarter(key: string | null | undefined): Starter | undefined {
  return key ? STARTERS.find((starter) => starter.key === key) : undefined;
}

const INTEGRATION_NAMES: Readonly<Record<string, string>> = {
  hubspot: 'HubSpot',
  atlassian: 'Jira & Confluence',
  google_drive: 'Google Drive',
};

/** An integration's display name: the registry's, else the built-in one, else its key. */
export function integrationName(key: string, registry: readonly IntegrationRegistryEntry[] | undefined): string {
  const listed = registry?.find((entry) => entry.key === key)?.name;
  return listed || (Object.hasOwn(INTEGRATION_NAMES, key) ? INTEGRATION_NAMES[key]! : key);
}

export type StarterAvailability = 'available' | 'unavailable' | 'hidden';

/**
 * Whether a starter can be picked: one that needs an integration is hidden when the registry loaded
 * without error and does not list it, and unavailable while the integration is not connected (or the
 * registry is not known).
 */
export function starterAvailability(starter: Starter, registry: readonly IntegrationRegistryEntry[] | undefined, registryFailed: boolean): StarterAvailability {
  if (!starter.requires) return 'available';
  if (!registry || registryFailed) return 'unavailable';
  const entry = registry.find((e) => e.key === starter.requires);
  if (!entry) return 'hidden';
  return entry.status === 'connected' ? 'available' : 'unavailable';
}
