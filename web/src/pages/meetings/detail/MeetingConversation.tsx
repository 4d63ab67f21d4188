/**
 * A conversation of the meeting page (the meeting chat and an agent's chat): the shared conversation
 * view around one stored chat, with optimistic messages for plain sends and, with streaming on, streamed
 * turns. A plain send posts the message and refreshes; a 409 answer (the chat is busy) only refreshes;
 * any other failure takes the optimistic message back and toasts the send error.
 */
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import {
  ApproveAllBar,
  ChatInput,
  ChatPanel,
  useChatActions,
  useStreamedTurn,
  type ChatInputHandle,
  type ChatPanelProps,
  type ConversationMessage,
} from '../../../components/chat';
import { ApiError, apiClient, type Chat, type ChatAttachment, type ChatCreateRequest } from '../../../lib/api';
import { mergeOptimistic, optimisticMessage, type OptimisticMessage } from '../../../lib/chat/optimistic';
import { callApi, setApiData, useApiData } from '../../../lib/data';
import { useTranslations } from '../../../root/LocaleProvider';
import { useToast } from '../../../root/toasts';

export const chatKey = (id: string) => `/api/chats/${id}`;

export interface MeetingConversationProps {
  chatId: string | null;
  /** Sent with a new chat's first message (the meeting chat). */
  meetingId?: string;
  streaming: boolean;
  /** The chat key of streamed turns. */
  streamKey: string;
  placeholder: string;
  waitingText: string;
  /** Shown instead of `waitingText` once an answer took 10 minutes. */
  longWaitText?: string;
  header?: ChatPanelProps['header'];
  emptyState: ChatPanelProps['emptyState'];
  errorText?: string;
  retryText?: string;
  allowAttachments?: boolean;
  quietScroll?: boolean;
  /** After a send, an approval or a 409: the lists around the chat are refreshed. */
  onChanged: () => void;
  /** The chat the first message created. */
  onChatCreated?: (id: string) => void;
  /** A 409 answer to a plain send: dropped silently, or refreshed. */
  conflict: 'drop' | 'refresh';
  className?: string;
  children?: ReactNode;
}

export const LONG_WAIT_MS = 10 * 60_000;

/** True once `waiting` has held for `ms` without a break. */
function useLongWait(waiting: boolean, ms: number): boolean {
  const [long, setLong] = useState(false);
  useEffect(() => {
    setLong(false);
    if (!waiting) return;
    const timer = setTimeout(() => setLong(true), ms);
    return () => clearTimeout(timer);
  }, [waiting, ms]);
  return long;
}

export function MeetingConversation(props: MeetingConversationProps) {
  const { chatId, meetingId, streaming, streamKey, onChanged, onChatCreated, conflict } = props;
  const tc = useTranslations('chat');
  const toast = useToast();
  const input = useRef<ChatInputHandle>(null);
  const [optimistic, setOptimistic] = useState<OptimisticMessage[]>([]);
  const [sending, setSending] = useState(false);
  const chat = useApiData<Chat>(chatId ? chatKey(chatId) : null, () => apiClient.chats.chatsRetrieve(chatId!), { retry: 1 });
  const stored = chat.data?.messages ?? [];
  const actions = chat.data?.actions ?? [];

  const refetch = useCallback(async () => {
    await chat.refetch();
    onChanged();
    return undefined;
  }, [chat, onChanged]);

  const turn = useStreamedTurn({
    chatKey: streamKey,
    chatId,
    meetingId: meetingId ?? null,
    storedMessages: stored,
    refetch: async () => {
      const loaded = chatId ? await callApi(() => apiClient.chats.chatsRetrieve(chatId)).catch(() => undefined) : undefined;
      if (chatId && loaded) setApiData(chatKey(chatId), loaded);
      onChanged();
      return loaded?.messages;
    },
    onChatCreated,
    onSendError: () => toast.showError(tc('actions.send_error')),
    input,
  });

  const plainSend = useCallback(
    async (text: string, attachments?: ChatAttachment[]) => {
      const mine = optimisticMessage(text, attachments);
      setOptimistic((list) => [...list, mine]);
      setSending(true);
      const body: ChatCreateRequest = { message: text, attachment_ids: attachments?.map((a) => a.id) ?? [] };
      if (chatId) body.chat_id = chatId;
      else if (meetingId) body.meeting_id = meetingId;
      try {
        const answer = await callApi(() => apiClient.chats.chatsCreate(body));
        if (!chatId && answer?.chat_id) onChatCreated?.(answer.chat_id);
        await chat.refetch();
        onChanged();
      } catch (error) {
        if (error instanceof ApiError && error.status === 409) {
          if (conflict === 'refresh') {
            await chat.refetch();
            onChanged();
          }
        } else {
          console.error('[MeetingConversation] sending failed:', error);
          setOptimistic((list) => list.filter((m) => m.id !== mine.id));
          toast.showError(tc('actions.send_error'));
        }
      } finally {
        setSending(false);
      }
    },
    [chat, chatId, conflict, meetingId, onChanged, onChatCreated, tc, toast],
  );

  const plainMessages = useMemo(() => mergeOptimistic(stored, optimistic).messages as ConversationMessage[], [stored, optimistic]);
  const callbacks = useChatActions(chatId, actions, refetch);
  const proposed = actions.filter((a) => a.status === 'proposed').length;
  const waiting = streaming ? turn.awaitingAnswer : sending;
  const longWait = useLongWait(waiting, LONG_WAIT_MS);
  const send = streaming ? turn.send : (text: string, attachments?: ChatAttachment[]) => void plainSend(text, attachments);

  return (
    <ChatPanel
      className={props.className}
      header={props.header}
      messages={streaming ? turn.messages : plainMessages}
      actions={actions}
      loading={Boolean(chatId) && chat.isLoading}
      waiting={waiting}
      waitingText={longWait && props.longWaitText ? props.longWaitText : props.waitingText}
      error={Boolean(chat.error) && !chat.data}
      errorText={props.errorText}
      retryText={props.retryText}
      onRetry={() => void chat.refetch()}
      emptyState={props.emptyState}
      onSubmit={(text) => send(text)}
      actionCallbacks={callbacks}
      bulkSubmitting={callbacks.bulkSubmitting}
      quietScroll={props.quietScroll}
      floatingInput
      floatingBar={<ApproveAllBar count={proposed} bulkSubmitting={callbacks.bulkSubmitting} onApproveAll={callbacks.approveAll} onRejectAll={callbacks.rejectAll} />}
      input={
        <ChatInput
          ref={input}
          onSubmit={send}
          onUpload={
            props.allowAttachments
              ? async (file) => {
                  const uploaded = await callApi(() => apiClient.chats.chatsAttachmentsCreate({ file }));
                  return uploaded;
                }
              : undefined
          }
          allowAttachments={props.allowAttachments}
          placeholder={props.placeholder}
          isStreaming={streaming && turn.isStreaming}
          onStop={turn.stop}
        />
      }
    />
  );
}
