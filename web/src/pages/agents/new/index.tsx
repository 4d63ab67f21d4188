/**
 * Route "/agents/new": a new agent, seeded once per seed from a copy of an agent (`from`, an identifier
 * of the 8-4-4-4-12 form), else from a starter (`preset`), else empty. Creating posts the agent, then
 * turns the notify preference off when the switch is off (a failure there leaves the agent created).
 */
import { useEffect, useRef, useState } from 'react';
import { apiClient } from '../../../lib/api';
import { callApi } from '../../../lib/data';
import { useTranslations } from '../../../root/LocaleProvider';
import { navigate, useLocation } from '../../../root/router';
import { useToast } from '../../../root/toasts';
import { AgentForm, AgentFormHeader } from '../AgentEditor';
import { copySource, EMPTY_FORM, otherNames, validateAgent, type AgentFormValues, type ValidationError } from '../agentForm';
import { refreshAgents, useAgents } from '../agentsData';
import { findStarter } from '../starters';
import '../agents.css';

export default function AgentCreatePage() {
  const t = useTranslations('settings');
  const ta = useTranslations('agents');
  const toast = useToast();
  const { search } = useLocation();
  const params = new URLSearchParams(search);
  const from = copySource(params.get('from'));
  const starter = findStarter(params.get('preset'));
  const seed = from ? `from:${from}` : starter ? `preset:${starter.key}` : 'empty';

  const { data: agents } = useAgents();
  const [values, setValues] = useState<AgentFormValues>(EMPTY_FORM);
  const [copying, setCopying] = useState(false);
  const [error, setError] = useState<ValidationError | null>(null);
  const [saving, setSaving] = useState(false);
  const applied = useRef<string | null>(null);

  useEffect(() => {
    if (applied.current === seed) return;
    applied.current = seed;
    setError(null);
    if (from) {
      // Only the answer for the seed still in force fills the form.
      const current = () => applied.current === seed;
      setValues(EMPTY_FORM);
      setCopying(true);
      callApi(() => apiClient.agents.agentsRetrieve(from))
        .then((agent) => {
          if (current()) setValues({ ...EMPTY_FORM, name: ta('copy_suffix', { name: agent.name }), trigger: agent.trigger_instruction, action: agent.action_instruction });
        })
        .catch((failure: unknown) => {
          console.error('[AgentCreate] copy failed:', failure instanceof Error ? failure.message : failure);
          if (current()) toast.showError(ta('duplicate_load_error'));
        })
        .finally(() => {
          if (current()) setCopying(false);
        });
      return;
    }
    setCopying(false);
    setValues(
      starter
        ? {
            ...EMPTY_FORM,
            name: ta(`starters.${starter.key as 'meeting_recap'}.name`),
            trigger: ta(`starters.${starter.key as 'meeting_recap'}.trigger`),
            action: ta(`starters.${starter.key as 'meeting_recap'}.action`),
          }
        : EMPTY_FORM,
    );
  }, [seed, from, starter, ta, toast]);

  const save = async () => {
    const problem = validateAgent(values, otherNames(agents));
    setError(problem);
    if (problem) return;
    setSaving(true);
    try {
      const agent = await callApi(() =>
        apiClient.agents.agentsCreate({
          name: values.name.trim(),
          trigger_instruction: values.trigger.trim(),
          action_instruction: values.action.trim(),
          scope: values.scope,
          auto_approve: false,
        }),
      );
      if (!values.notify) {
        try {
          await callApi(() => apiClient.agents.agentsPreferencesPartialUpdate(agent.id, { notify_on_completion: false }));
        } catch (failure) {
          console.error('[AgentCreate] notify preference failed:', failure instanceof Error ? failure.message : failure);
          toast.showError(t('agents_settings.toggle_error'));
        }
      }
      toast.showSuccess(t('agents_settings.custom_agent.create_success'));
      void refreshAgents();
      navigate('/agents');
    } catch (failure) {
      console.error('[AgentCreate] create failed:', failure instanceof Error ? failure.message : failure);
      toast.showError(t('agents_settings.custom_agent.create_error'));
      setSaving(false);
    }
  };

  return (
    <div className="agent-editor" data-agent-editor="create">
      <AgentFormHeader mode="create" scope={values.scope} onScopeChange={(scope) => setValues((v) => ({ ...v, scope }))} saving={saving} onSave={() => void save()} />
      {copying ? (
        <div className="agents-state" data-agent-copying="">
          <span className="inline-spinner" aria-hidden />
        </div>
      ) : (
        <AgentForm values={values} onChange={setValues} readOnly={false} error={error} />
      )}
    </div>
  );
}
