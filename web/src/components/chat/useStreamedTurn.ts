/**
 * A chat view's streamed turns: optimistic user messages until the service holds them, the stream of
 * the answer with its progressive reveal as one extra assistant message, the steps of finished runs kept
 * and attached to the stored answers, the partial answer kept in view when a turn is stopped after some
 * text, and the hand-back of the text when a turn is cancelled before any answer or fails without the
 * service keeping the message.
 */
import { useCallback, useEffect, useMemo, useRef, useState, type RefObject } from 'react';
import type { ChatAttachment, ChatMessage } from '../../lib/api';
import { mergeOptimistic, optimisticMessage, type OptimisticMessage } from '../../lib/chat/optimistic';
import { useProgressiveReveal } from '../../lib/chat/reveal';
import { deriveAnswer } from '../../lib/chat/runState';
import { useChatStream, type StreamParams } from '../../lib/chat/stream';
import { archiveAnswer, withThinking, type ArchivedAnswer } from '../../lib/chat/thinking';
import type { ChatInputHandle } from './ChatInput';
import { STREAMING_MESSAGE_ID, type ConversationMessage } from './types';

export interface StreamedTurnOptions {
  /** This view's chat key (the chat id, or a fixed key for a chat not created yet). */
  chatKey: string;
  chatId: string | null;
  meetingId?: string | null;
  /** The service's messages of the chat shown. */
  storedMessages: ChatMessage[];
  /** Refetches the chat; answers its messages (none when it could not be read). */
  refetch: () => Promise<ChatMessage[] | undefined>;
  /** The stream created the chat: the owner adopts its id. */
  onChatCreated?: (chatId: string) => void;
  onSendError?: (error: unknown) => void;
  input: RefObject<ChatInputHandle | null>;
  /**
   * The owner's chat key of a chat the stream created, for owners whose key follows the chat id: the
   * running answer then stays shown under the new key.
   */
  keyForCreatedChat?: (chatId: string) => string;
}

/** What one send carries beyond its text and attachments. */
export interface TurnSendOptions {
  /** Context of the desktop application the message is about. */
  params?: Pick<StreamParams, 'screenContext' | 'screenshotAttachmentId' | 'referencedAppName' | 'referencedAppIconAttachmentId'>;
  /** The turn ended normally (neither cancelled nor failed); given the refetched messages. */
  onCompleted?: (stored: ChatMessage[] | undefined) => void;
}

export interface StreamedTurn {
  messages: ConversationMessage[];
  send: (text: string, attachments?: ChatAttachment[], options?: TurnSendOptions) => void;
  stop: () => void;
  isStreaming: boolean;
  /** Sent and no answer text yet. */
  awaitingAnswer: boolean;
  /** Optimistic messages wait for the service's copy. */
  hasPending: boolean;
}

export function useStreamedTurn(options: StreamedTurnOptions): StreamedTurn {
  const { chatKey, chatId, meetingId, storedMessages, refetch, onChatCreated, onSendError, input, keyForCreatedChat } = options;
  const stream = useChatStream();
  const [optimistic, setOptimistic] = useState<OptimisticMessage[]>([]);
  const [streamingKey, setStreamingKey] = useState<string | null>(null);
  const [archive, setArchive] = useState<ArchivedAnswer[]>([]);
  const latest = useRef({ refetch, onChatCreated, onSendError, chatId, keyForCreatedChat });
  latest.current = { refetch, onChatCreated, onSendError, chatId, keyForCreatedChat };

  const { answer, steps } = useMemo(() => deriveAnswer(stream.state), [stream.state]);
  const revealed = useProgressiveReveal(answer, true);

  // Keep the steps of every finished answer for the stored message that will replace it.
  useEffect(() => {
    if (stream.state.status === 'finished' && answer !== '') {
      setArchive((list) => archiveAnswer(list, { chatKey: streamingKey ?? chatKey, answer, steps }));
    }
  }, [stream.state.status, answer, steps, streamingKey, chatKey]);

  const merged = useMemo(() => mergeOptimistic(storedMessages, optimistic), [storedMessages, optimistic]);
  useEffect(() => {
    if (merged.allConfirmed) setOptimistic([]);
  }, [merged.allConfirmed]);

  const send = useCallback(
    (text: string, attachments?: ChatAttachment[], sendOptions: TurnSendOptions = {}) => {
      const mine = optimisticMessage(text, attachments);
      setOptimistic((list) => [...list, mine]);
      setStreamingKey(chatKey);
      let failed: unknown = null;
      const giveBack = () => {
        setOptimistic((list) => list.filter((m) => m.id !== mine.id));
        input.current?.setText(text);
      };
      void stream.start(
        {
          ...sendOptions.params,
          message: text,
          chatId: latest.current.chatId,
          meetingId: meetingId ?? null,
          attachmentIds: attachments?.map((a) => a.id),
        },
        {
          onStarted: ({ chatId: created }) => {
            if (!latest.current.chatId && created) {
              const follow = latest.current.keyForCreatedChat;
              if (follow) setStreamingKey(follow(created));
              latest.current.onChatCreated?.(created);
            }
          },
          onError: (error) => {
            failed = error;
          },
          onSettled: async ({ cancelled, cancelledBeforeAnyReply }) => {
            let stored: ChatMessage[] | undefined;
            try {
              stored = await latest.current.refetch();
            } catch (error) {
              console.error('[ChatStream] refetching the chat failed:', error);
            }
            // Stopped after some answer text: the partial answer stays shown as the finished stream
            // (until the service's copy of it arrives or the next turn starts).
            if (cancelled && !cancelledBeforeAnyReply) return;
            if (cancelled) {
              giveBack();
            } else if (failed !== null) {
              const kept = stored?.some((m) => m.role === 'user' && m.content === text) ?? false;
              if (!kept) {
                giveBack();
                latest.current.onSendError?.(failed);
              }
            } else {
              sendOptions.onCompleted?.(stored);
            }
            setStreamingKey(null);
            stream.reset();
          },
        },
      );
    },
    [chatKey, input, meetingId, stream],
  );

  const status = stream.state.status;
  const shown = useMemo(() => {
    const list: ConversationMessage[] = withThinking(merged.messages as ConversationMessage[], archive, chatKey);
    if (streamingKey === chatKey && (status === 'starting' || status === 'running' || status === 'finished')) {
      const last = storedMessages.at(-1);
      const trimmed = answer.trim();
      const alreadyStored = last?.role === 'assistant' && trimmed !== '' && last.content.trim().startsWith(trimmed);
      if (!alreadyStored) {
        list.push({
          id: STREAMING_MESSAGE_ID,
          role: 'assistant',
          content: revealed,
          created_at: new Date().toISOString(),
          thinking: steps,
          isStreaming: status === 'starting' || status === 'running',
        });
      }
    }
    return list;
  }, [merged.messages, archive, chatKey, streamingKey, status, storedMessages, answer, revealed, steps]);

  return {
    messages: shown,
    send,
    stop: stream.cancel,
    isStreaming: stream.isStreaming,
    awaitingAnswer: stream.isStreaming && answer === '',
    hasPending: optimistic.length > 0,
  };
}
