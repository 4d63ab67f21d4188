/** The agent form's rules: where a new form is seeded from, and what a save checks, in order. */
import type { Agent, AgentScope } from '../../lib/api/types';

export interface AgentFormValues {
  name: string;
  trigger: string;
  action: string;
  scope: AgentScope;
  notify: boolean;
}

export const EMPTY_FORM: AgentFormValues = { name: '', trigger: '', action: '', scope: 'personal', notify: true };

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

/** The agent to copy from: the `from` value when it is an identifier of the 8-4-4-4-12 form. */
export function copySource(from: string | null): string | null {
  return from !== null && UUID.test(from) ? from : null;
}

export type ValidationError = 'name_required' | 'instructions_required' | 'name_taken';

/**
 * The first problem of the values: an empty name, then an empty trigger or action, then a name that
 * another agent has (ignoring case). `others` are the other agents' names.
 */
export function validateAgent(values: Pick<AgentFormValues, 'name' | 'trigger' | 'action'>, others: readonly string[]): ValidationError | null {
  const name = values.name.trim();
  if (!name) return 'name_required';
  if (!values.trigger.trim() || !values.action.trim()) return 'instructions_required';
  const lower = name.toLocaleLowerCase();
  if (others.some((other) => other.trim().toLocaleLowerCase() === lower)) return 'name_taken';
  return null;
}

/** The names of the agents other than `self`. */
export function otherNames(agents: readonly Agent[] | undefined, self?: string): string[] {
  return (agents ?? []).filter((agent) => agent.id !== self).map((agent) => agent.name);
}

/** Absent preferences count as on. */
export const isEnabledForMe = (agent: Agent) => agent.user_is_enabled !== false;
export const notifiesMe = (agent: Agent) => agent.user_notify_on_completion !== false;

/** What the current user may do with an agent. */
export function agentRights(agent: Agent, userId: string | undefined) {
  const owner = userId !== undefined && String(agent.owner.id) === String(userId);
  const editor = owner || agent.scope === 'org_editable';
  return { owner, editor, mayChangeScope: owner, mayDelete: editor };
}
