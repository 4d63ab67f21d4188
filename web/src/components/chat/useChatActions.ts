/**
 * The action callbacks of one chat: approve (with an optional edited input) and reject one action,
 * approve or reject every proposed one at once. Submit results are toasted (an error when something
 * failed, success when only executions, nothing when neither); failures toast the submit or reject
 * error. After each success the owner refreshes the chat. Nothing is sent without a chat id.
 */
import { useCallback, useState } from 'react';
import { apiClient, configure, type ChatAction, type ChatSubmitResult, type JsonObject } from '../../lib/api';
import { submitResultToast } from '../../lib/chat/actions';
import { useTranslations } from '../../root/LocaleProvider';
import { useToast } from '../../root/toasts';
import type { ActionCallbacks } from './ActionCards';

export interface ChatActionsHandle extends ActionCallbacks {
  approveAll: () => Promise<void>;
  rejectAll: () => Promise<void>;
  bulkSubmitting: boolean;
}

export function useChatActions(chatId: string | null | undefined, actions: ChatAction[], refresh: () => unknown): ChatActionsHandle {
  const t = useTranslations('chat');
  const toast = useToast();
  const [bulkSubmitting, setBulk] = useState(false);

  const showResult = useCallback(
    (result: ChatSubmitResult) => {
      const kind = submitResultToast(result);
      if (!kind) return;
      const text = t('actions.submit_result', { executed: result.executed, failed: result.failed });
      if (kind === 'error') toast.showError(text);
      else toast.showSuccess(text);
    },
    [t, toast],
  );

  const submit = useCallback(
    async (items: { id: string; input?: JsonObject }[]) => {
      if (!chatId || items.length === 0) return;
      try {
        await configure();
        const result = await apiClient.chats.chatsSubmitCreate(chatId, { actions: items });
        showResult(result);
        await refresh();
      } catch (error) {
        console.error('[ChatActions] submit failed:', error);
        toast.showError(t('actions.submit_error'));
      }
    },
    [chatId, refresh, showResult, t, toast],
  );

  const reject = useCallback(
    async (ids: string[]) => {
      if (!chatId || ids.length === 0) return;
      try {
        await configure();
        await apiClient.chats.chatsRejectCreate(chatId, { action_ids: ids });
        await refresh();
      } catch (error) {
        console.error('[ChatActions] reject failed:', error);
        toast.showError(t('actions.reject_error'));
      }
    },
    [chatId, refresh, t, toast],
  );

  const proposed = actions.filter((a) => a.status === 'proposed').map((a) => a.id);
  const bulk = async (work: () => Promise<void>) => {
    setBulk(true);
    try {
      await work();
    } finally {
      setBulk(false);
    }
  };

  return {
    onApprove: (id, input) => submit([input === undefined ? { id } : { id, input }]),
    onReject: (id) => reject([id]),
    approveAll: () => bulk(() => submit(proposed.map((id) => ({ id })))),
    rejectAll: () => bulk(() => reject(proposed)),
    bulkSubmitting,
  };
}
