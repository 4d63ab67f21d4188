/** Confirms deleting an agent; a shared agent's text says that it stops for everyone. */
import { useState } from 'react';
import { Dialog } from '../../components/dialog/Dialog';
import { apiClient } from '../../lib/api';
import type { Agent } from '../../lib/api/types';
import { callApi } from '../../lib/data';
import { useTranslations } from '../../root/LocaleProvider';
import { navigate } from '../../root/router';
import { useToast } from '../../root/toasts';
import { refreshAgents } from './agentsData';

export function DeleteAgentDialog({ agent, open, onOpenChange }: { agent: Agent; open: boolean; onOpenChange: (open: boolean) => void }) {
  const t = useTranslations('settings');
  const tc = useTranslations('common');
  const toast = useToast();
  const [deleting, setDeleting] = useState(false);
  const confirm = async () => {
    setDeleting(true);
    try {
      await callApi(() => apiClient.agents.agentsDestroy(agent.id));
      toast.showSuccess(t('agents_settings.delete_agent.success'));
      onOpenChange(false);
      void refreshAgents();
      navigate('/agents');
    } catch (failure) {
      console.error('[DeleteAgent] failed:', failure instanceof Error ? failure.message : failure);
      toast.showError(t('agents_settings.delete_agent.error'));
    } finally {
      setDeleting(false);
    }
  };
  return (
    <Dialog
      open={open}
      onOpenChange={onOpenChange}
      title={t('agents_settings.delete_agent.confirm_title')}
      description={
        agent.scope === 'personal'
          ? t('agents_settings.delete_agent.confirm_description', { name: agent.name })
          : t('agents_settings.delete_agent.confirm_description_shared', { name: agent.name })
      }
      data-delete-agent=""
      actions={
        <>
          <button type="button" className="btn btn-ghost" onClick={() => onOpenChange(false)}>
            {tc('cancel')}
          </button>
          <button type="button" className="btn btn-danger" disabled={deleting} onClick={() => void confirm()} data-delete-confirm="">
            {t('agents_settings.delete_agent.button')}
          </button>
        </>
      }
    />
  );
}
