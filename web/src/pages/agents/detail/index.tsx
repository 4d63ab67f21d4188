/**
 * Route "/agents/detail?id={agent id}": an agent's form. Its owner and, for an agent editable by the
 * organization, every member may edit it; only the owner changes its scope. Anyone else sees it
 * read-only and may change only their notify preference. A load failure leads back to "/agents".
 */
import { useEffect, useRef, useState } from 'react';
import { apiClient, readIdParam } from '../../../lib/api';
import type { Agent } from '../../../lib/api/types';
import { callApi, useApiData, useCurrentUser } from '../../../lib/data';
import { useTranslations } from '../../../root/LocaleProvider';
import { navigate, useLocation } from '../../../root/router';
import { useToast } from '../../../root/toasts';
import { AgentForm, AgentFormHeader } from '../AgentEditor';
import { agentRights, notifiesMe, otherNames, validateAgent, type AgentFormValues, type ValidationError } from '../agentForm';
import { agentKey, refreshAgents, useAgents } from '../agentsData';
import { DeleteAgentDialog } from '../DeleteAgentDialog';
import '../agents.css';

function formOf(agent: Agent): AgentFormValues {
  return { name: agent.name, trigger: agent.trigger_instruction, action: agent.action_instruction, scope: agent.scope, notify: notifiesMe(agent) };
}

function Editor({ agent, userId }: { agent: Agent; userId: string | undefined }) {
  const t = useTranslations('settings');
  const toast = useToast();
  const { data: agents } = useAgents();
  const [values, setValues] = useState(() => formOf(agent));
  const [error, setError] = useState<ValidationError | null>(null);
  const [saving, setSaving] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const rights = agentRights(agent, userId);
  const notifyChanged = values.notify !== notifiesMe(agent);

  const sendNotify = () => apiClient.agents.agentsPreferencesPartialUpdate(agent.id, { notify_on_completion: values.notify });

  const save = async () => {
    if (!rights.editor) {
      if (!notifyChanged) {
        navigate('/agents');
        return;
      }
      setSaving(true);
      try {
        await callApi(sendNotify);
        toast.showSuccess(t('agents_settings.edit_prompt.save_success'));
        void refreshAgents();
        navigate('/agents');
      } catch (failure) {
        console.error('[AgentEdit] save failed:', failure instanceof Error ? failure.message : failure);
        toast.showError(t('agents_settings.edit_prompt.save_error'));
        setSaving(false);
      }
      return;
    }
    const problem = validateAgent(values, otherNames(agents, agent.id));
    setError(problem);
    if (problem) return;
    setSaving(true);
    try {
      await callApi(() =>
        apiClient.agents.agentsPartialUpdate(agent.id, {
          name: values.name.trim(),
          trigger_instruction: values.trigger.trim(),
          action_instruction: values.action.trim(),
          scope: values.scope,
        }),
      );
      if (notifyChanged) await callApi(sendNotify);
      toast.showSuccess(t('agents_settings.edit_prompt.save_success'));
      void refreshAgents();
      navigate('/agents');
    } catch (failure) {
      console.error('[AgentEdit] save failed:', failure instanceof Error ? failure.message : failure);
      toast.showError(t('agents_settings.edit_prompt.save_error'));
      setSaving(false);
    }
  };

  return (
    <div className="agent-editor" data-agent-editor={rights.editor ? 'edit' : 'view'}>
      <AgentFormHeader
        mode={rights.editor ? 'edit' : 'view'}
        scope={values.scope}
        onScopeChange={rights.mayChangeScope ? (scope) => setValues((v) => ({ ...v, scope })) : undefined}
        saving={saving}
        onSave={() => void save()}
        onDuplicate={() => navigate(`/agents/new?from=${encodeURIComponent(agent.id)}`)}
        onDelete={rights.mayDelete ? () => setDeleting(true) : undefined}
      />
      <AgentForm values={values} onChange={setValues} readOnly={!rights.editor} error={error} />
      <DeleteAgentDialog agent={agent} open={deleting} onOpenChange={setDeleting} />
    </div>
  );
}

export default function AgentEditPage() {
  const t = useTranslations('settings');
  const toast = useToast();
  const { search } = useLocation();
  const id = readIdParam(search);
  const { data: user } = useCurrentUser();
  const { data: agent, error } = useApiData<Agent>(id ? agentKey(id) : null, () => apiClient.agents.agentsRetrieve(id!), { retry: false });
  const left = useRef(false);

  useEffect(() => {
    if (left.current || (id && !error)) return;
    left.current = true;
    if (error) toast.showError(t('agents_settings.edit_prompt.load_error'));
    navigate('/agents', { replace: true });
  }, [id, error, t, toast]);

  if (!agent || !user) {
    return (
      <div className="agents-state" data-agent-loading="">
        <span className="inline-spinner" aria-hidden />
      </div>
    );
  }
  return <Editor key={agent.id} agent={agent} userId={user.id} />;
}
