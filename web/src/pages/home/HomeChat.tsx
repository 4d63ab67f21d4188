/**
 * The home page's chat column: a chat with the assistant that picks up the user's latest general chat
 * when it is recent (see `chooseHomeChat`), decided once per visit. "New chat" leaves the current chat
 * (and remembers to skip it next time); a send that creates a chat makes it the one shown. Answers
 * stream when the user has streaming on; otherwise the reply is fetched once the service has it.
 */
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { ChatInput, ChatPanel, type ChatInputHandle, type ConversationMessage } from '../../components/chat';
import { useStreamedTurn } from '../../components/chat';
import { Maximize2, SquarePen, X } from '../../components/icons';
import { AppLink } from '../../components/navigation/AppLink';
import { ApiError, apiClient, type Chat, type ChatAttachment, type ChatMessage } from '../../lib/api';
import { mergeOptimistic, optimisticMessage, type OptimisticMessage } from '../../lib/chat/optimistic';
import { callApi, featureFlag, invalidateApiData, setApiData, useApiData, useCurrentUser } from '../../lib/data';
import { useTranslations } from '../../root/LocaleProvider';
import { useToast } from '../../root/toasts';
import { HOME_CHAT_KEY, chooseHomeChat, readSkippedChat, writeSkippedChat, type HomeChatListItem } from './chatChoice';

export const CHAT_LIST_KEY = '/api/chats/';
export const chatKey = (id: string) => `/api/chats/${id}`;
/** After this long without an answer the waiting text says that it takes longer. */
export const TAKING_LONGER_MS = 10 * 60_000;
/** A chat the service is still working on is read again this often. */
const PROCESSING_REFRESH_MS = 3000;

const SUGGESTIONS = ['week_summary', 'commitments', 'decisions'] as const;

/** True while `active` has held for `after` ms without a break. */
function useHeldFor(active: boolean, after: number): boolean {
  const [held, setHeld] = useState(false);
  useEffect(() => {
    setHeld(false);
    if (!active) return;
    const timer = setTimeout(() => setHeld(true), after);
    return () => clearTimeout(timer);
  }, [active, after]);
  return held;
}

export function DashboardAskPexaloPanel({ onClose }: { onClose: () => void }) {
  const t = useTranslations('dashboard');
  const ta = useTranslations('ask_pexalo');
  const tc = useTranslations('chat');
  const toast = useToast();
  const { data: user } = useCurrentUser();
  const streaming = featureFlag(user, 'ask_pexalo_streaming');
  const input = useRef<ChatInputHandle>(null);

  const list = useApiData<HomeChatListItem[]>(CHAT_LIST_KEY, () => apiClient.chats.chatsList(false) as Promise<HomeChatListItem[]>);
  const [choice, setChoice] = useState<{ decided: boolean; chatId: string | null }>({ decided: false, chatId: null });
  useEffect(() => {
    if (choice.decided || list.data === undefined) return;
    setChoice({ decided: true, chatId: chooseHomeChat(list.data, readSkippedChat(), Date.now()) });
  }, [choice.decided, list.data]);
  // A list that cannot be read leaves an empty chat.
  useEffect(() => {
    if (!choice.decided && list.error && list.data === undefined) setChoice({ decided: true, chatId: null });
  }, [choice.decided, list.error, list.data]);

  const chatId = choice.chatId;
  const currentId = useRef(chatId);
  currentId.current = chatId;
  const chat = useApiData<Chat>(chatId ? chatKey(chatId) : null, () => apiClient.chats.chatsRetrieve(chatId!), {
    refreshInterval: (data) => (data?.status === 'processing' ? PROCESSING_REFRESH_MS : false),
  });
  const stored: ChatMessage[] = chatId ? (chat.data?.messages ?? []) : [];

  const refetch = useCallback(async (): Promise<ChatMessage[] | undefined> => {
    const id = currentId.current;
    if (!id) return undefined;
    try {
      const fresh = await callApi(() => apiClient.chats.chatsRetrieve(id));
      setApiData(chatKey(id), fresh);
      return fresh.messages;
    } catch (error) {
      console.error('Reading the home chat failed:', error instanceof Error ? error.message : error);
      return undefined;
    }
  }, []);

  const adopt = useCallback((id: string) => {
    currentId.current = id;
    setChoice({ decided: true, chatId: id });
    writeSkippedChat(null);
    void invalidateApiData(CHAT_LIST_KEY);
  }, []);

  const turn = useStreamedTurn({
    chatKey: HOME_CHAT_KEY,
    chatId,
    storedMessages: stored,
    refetch,
    onChatCreated: adopt,
    onSendError: () => toast.showError(ta('stream_error')),
    input,
  });

  // Sends without streaming: the message shows at once and stays until the service holds it.
  const [optimistic, setOptimistic] = useState<OptimisticMessage[]>([]);
  const [sending, setSending] = useState(false);
  const merged = useMemo(() => mergeOptimistic(stored, optimistic), [stored, optimistic]);
  useEffect(() => {
    if (merged.allConfirmed) setOptimistic([]);
  }, [merged.allConfirmed]);

  const sendOnce = async (text: string, attachments?: ChatAttachment[]) => {
    const mine = optimisticMessage(text, attachments);
    setOptimistic((messages) => [...messages, mine]);
    setSending(true);
    try {
      const answer = await callApi(() =>
        apiClient.chats.chatsCreate({
          message: text,
          chat_id: currentId.current,
          attachment_ids: attachments?.map((a) => a.id) ?? [],
        }),
      );
      if (!currentId.current && answer.chat_id) adopt(answer.chat_id);
      await refetch();
    } catch (error) {
      setOptimistic((messages) => messages.filter((m) => m.id !== mine.id));
      if (error instanceof ApiError && error.status === 409) {
        // The chat is still answering: nothing was sent, the text goes back into the input.
        input.current?.setText(text);
      } else {
        console.error('Sending the home chat message failed:', error instanceof Error ? error.message : error);
        toast.showError(tc('actions.send_error'));
      }
    } finally {
      setSending(false);
    }
  };

  const send = (text: string, attachments?: ChatAttachment[]) => {
    if (streaming) turn.send(text, attachments);
    else void sendOnce(text, attachments);
  };

  const newChat = () => {
    turn.stop();
    setOptimistic([]);
    if (currentId.current) writeSkippedChat(currentId.current);
    currentId.current = null;
    setChoice({ decided: true, chatId: null });
  };

  const messages: ConversationMessage[] = streaming ? turn.messages : (merged.messages as ConversationMessage[]);
  const waiting = streaming ? turn.awaitingAnswer : sending || chat.data?.status === 'processing';
  const longWait = useHeldFor(waiting, TAKING_LONGER_MS);
  const loading = !choice.decided || (chatId !== null && chat.isLoading && chat.data === undefined);
  const failed = chatId !== null && chat.error !== undefined && chat.data === undefined;

  return (
    <ChatPanel
      className="home-chat"
      header={{
        title: t('ask_pexalo.title'),
        subtitle: t('ask_pexalo.subtitle'),
        controls: (
          <div className="home-chat-controls">
            <button
              type="button"
              className="home-icon-button"
              aria-label={t('ask_pexalo.new_chat_label')}
              title={t('ask_pexalo.new_chat_label')}
              disabled={sending}
              onClick={newChat}
            >
              <SquarePen size={16} />
            </button>
            <AppLink
              className="home-icon-button"
              href={chatId ? `/ask-pexalo?chat=${encodeURIComponent(chatId)}` : '/ask-pexalo'}
              aria-label={t('ask_pexalo.expand_label')}
              title={t('ask_pexalo.expand_label')}
            >
              <Maximize2 size={16} />
            </AppLink>
            <button
              type="button"
              className="home-icon-button"
              aria-label={t('ask_pexalo.dismiss_label')}
              title={t('ask_pexalo.dismiss_label')}
              onClick={onClose}
            >
              <X size={16} />
            </button>
          </div>
        ),
      }}
      messages={messages}
      loading={loading}
      waiting={waiting}
      waitingText={longWait ? ta('taking_longer') : ta('thinking')}
      error={failed}
      errorText={ta('error_loading')}
      retryText={ta('retry')}
      onRetry={() => void chat.refetch()}
      emptyState={{
        icon: '💬',
        title: t('ask_pexalo.empty.title'),
        subtitle: t('ask_pexalo.empty.subtitle'),
        suggestionsLabel: t('ask_pexalo.empty.try_asking'),
        suggestions: SUGGESTIONS.map((key) => {
          const text = t(`ask_pexalo.empty.suggestions.${key}`);
          return { label: text, value: text };
        }),
      }}
      onSubmit={(text) => send(text)}
      input={
        <ChatInput
          ref={input}
          onSubmit={send}
          onUpload={(file) => callApi(() => apiClient.chats.chatsAttachmentsCreate({ file }))}
          allowAttachments
          placeholder={t('ask_pexalo.input_placeholder')}
          submitDisabled={sending}
          isStreaming={streaming && turn.isStreaming}
          onStop={turn.stop}
        />
      }
    />
  );
}
