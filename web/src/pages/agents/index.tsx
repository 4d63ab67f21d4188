/**
 * Route "/agents": the agents the user can see, each linking to its page, with its scope (changeable by
 * its owner) and the switch that runs it on the user's own meetings; the add button opens the
 * starting-point picker.
 */
import { useState } from 'react';
import { Bot, Plus } from '../../components/icons';
import { AppLink } from '../../components/navigation/AppLink';
import { Switch } from '../../components/switch/Switch';
import { apiClient, pathWithId } from '../../lib/api';
import type { Agent, AgentScope } from '../../lib/api/types';
import { callApi, useCurrentUser } from '../../lib/data';
import { useTranslations } from '../../root/LocaleProvider';
import { useToast } from '../../root/toasts';
import { AgentCreationPickerDialog } from './AgentCreationPickerDialog';
import { agentRights, isEnabledForMe } from './agentForm';
import { AgentScopeDropdown } from './AgentScopeDropdown';
import { refreshAgents, useAgents } from './agentsData';
import './agents.css';

function AgentCard({ agent, userId }: { agent: Agent; userId: string | undefined }) {
  const t = useTranslations('settings');
  const toast = useToast();
  const [busy, setBusy] = useState(false);
  const { owner } = agentRights(agent, userId);
  const creator = agent.owner.name || agent.owner.email;

  const run = async (change: () => Promise<unknown>) => {
    try {
      await callApi(change);
    } catch (error) {
      console.error('[Agents] update failed:', error instanceof Error ? error.message : error);
      toast.showError(t('agents_settings.toggle_error'));
    } finally {
      await refreshAgents();
    }
  };

  const toggle = async (enabled: boolean) => {
    setBusy(true);
    await run(() => apiClient.agents.agentsPreferencesPartialUpdate(agent.id, { is_enabled: enabled }));
    setBusy(false);
  };
  const changeScope = (scope: AgentScope) => {
    if (scope !== agent.scope) void run(() => apiClient.agents.agentsPartialUpdate(agent.id, { scope }));
  };

  return (
    <li className="agent-card" data-agent-id={agent.id}>
      <AppLink href={pathWithId('/agents/detail', agent.id)} className="agent-card-link">
        <span className="agent-avatar" aria-hidden>
          {agent.name.trim().charAt(0).toLocaleUpperCase()}
        </span>
        <span className="agent-card-text">
          <span className="agent-card-name">{agent.name}</span>
          {agent.trigger_instruction.trim() && <span className="agent-card-trigger">{agent.trigger_instruction}</span>}
          {agent.scope !== 'personal' && !owner && <span className="agent-card-owner">{t('agents_settings.owner.created_by', { name: creator })}</span>}
        </span>
      </AppLink>
      <div className="agent-card-controls">
        <AgentScopeDropdown value={agent.scope} onChange={owner ? changeScope : undefined} />
        <label className="agent-run-switch">
          <span>{t('agents_settings.runs_for_me')}</span>
          <Switch checked={isEnabledForMe(agent)} disabled={busy} onCheckedChange={(on) => void toggle(on)} aria-label={t('agents_settings.runs_for_me')} data-agent-enabled={agent.id} />
        </label>
      </div>
    </li>
  );
}

export default function AgentsListPage() {
  const t = useTranslations('settings');
  const { data: user, isLoading: userLoading, error: userError } = useCurrentUser();
  const { data: agents, isLoading, error } = useAgents();
  const [picking, setPicking] = useState(false);

  const addButton = (
    <button type="button" className="btn btn-primary" onClick={() => setPicking(true)} data-add-agent="">
      <Plus size={16} aria-hidden />
      {t('agents_settings.add_agent')}
    </button>
  );

  let body;
  if (isLoading || (userLoading && !user)) {
    body = (
      <div className="agents-state" data-agents-state="loading">
        <span className="inline-spinner" aria-hidden />
      </div>
    );
  } else if (error || userError || !agents) {
    body = (
      <p className="agents-state" data-agents-state="error">
        {t('agents_settings.load_error')}
      </p>
    );
  } else if (agents.length === 0) {
    body = (
      <div className="agents-empty" data-agents-state="empty">
        <span className="agents-empty-icon" aria-hidden>
          <Bot size={24} />
        </span>
        <p className="agents-empty-title">{t('agents_settings.empty_state.title')}</p>
        <p>{t('agents_settings.empty_state.description')}</p>
        {addButton}
      </div>
    );
  } else {
    body = (
      <ul className="agent-list" data-agents-state="list">
        {agents.map((agent) => (
          <AgentCard key={agent.id} agent={agent} userId={user?.id} />
        ))}
      </ul>
    );
  }

  return (
    <div className="agents-page" data-agents-page="">
      <header className="page-head agents-head">
        <div>
          <h1>{t('agents_settings.title')}</h1>
          <p>{t('agents_settings.description')}</p>
        </div>
        {addButton}
      </header>
      {body}
      <AgentCreationPickerDialog open={picking} onOpenChange={setPicking} />
    </div>
  );
}
