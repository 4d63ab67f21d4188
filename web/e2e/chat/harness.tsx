/**
 * Test page of the browser tests: the shared conversation view wired to the service as a chat view of
 * the product wires it (stored chat, streamed turns, action callbacks, attachments), one chat per page.
 * `?chat=<id>` opens a stored chat.
 */
import { useCallback, useEffect, useRef, useState } from 'react';
import { createRoot } from 'react-dom/client';
import {
  ApproveAllBar,
  ChatInput,
  ChatPanel,
  useChatActions,
  useStreamedTurn,
  type ChatInputHandle,
} from '../../src/components/chat';
import { apiClient, configure, type Chat } from '../../src/lib/api';
import { LocaleProvider } from '../../src/root/LocaleProvider';
import { AppWithToasts } from '../../src/root/toasts';
import '../../src/styles/global.css';
import '../../src/root/root.css';

function Harness() {
  const [chatId, setChatId] = useState<string | null>(new URLSearchParams(location.search).get('chat'));
  const [chat, setChat] = useState<Chat | null>(null);
  const [error, setError] = useState(false);
  const input = useRef<ChatInputHandle>(null);
  const idRef = useRef(chatId);
  idRef.current = chatId;

  const load = useCallback(async () => {
    const id = idRef.current;
    if (!id) return [];
    try {
      await configure();
      const loaded = await apiClient.chats.chatsRetrieve(id);
      setChat(loaded);
      setError(false);
      return loaded.messages;
    } catch (e) {
      console.error('[ChatHarness] loading the chat failed:', e);
      setError(true);
      return undefined;
    }
  }, []);

  useEffect(() => {
    void load();
  }, [chatId, load]);

  const turn = useStreamedTurn({
    chatKey: 'harness',
    chatId,
    storedMessages: chat?.messages ?? [],
    refetch: load,
    onChatCreated: (id) => {
      idRef.current = id;
      setChatId(id);
    },
    onSendError: (e) => console.error('[ChatHarness] send failed:', e),
    input,
  });
  const actions = chat?.actions ?? [];
  const callbacks = useChatActions(chatId, actions, load);
  const proposed = actions.filter((a) => a.status === 'proposed').length;

  return (
    <ChatPanel
      header={{ title: chat?.title ?? 'New chat', subtitle: 'Ask about your meetings' }}
      messages={turn.messages}
      actions={actions}
      error={error}
      onRetry={() => void load()}
      emptyState={{
        icon: '💬',
        title: 'Ask Pexalo',
        subtitle: 'Questions about your meetings, deals and follow-ups.',
        suggestionsLabel: 'Try',
        suggestions: [{ label: 'What did we agree with Acme?', value: 'What did we agree with Acme?' }],
      }}
      onSubmit={(text) => turn.send(text)}
      actionCallbacks={callbacks}
      bulkSubmitting={callbacks.bulkSubmitting}
      floatingInput
      floatingBar={
        <ApproveAllBar count={proposed} bulkSubmitting={callbacks.bulkSubmitting} onApproveAll={callbacks.approveAll} onRejectAll={callbacks.rejectAll} />
      }
      input={
        <ChatInput
          ref={input}
          onSubmit={turn.send}
          onUpload={async (file) => {
            await configure();
            return apiClient.chats.chatsAttachmentsCreate({ file });
          }}
          allowAttachments
          autoFocus
          placeholder="Ask anything about your meetings..."
          isStreaming={turn.isStreaming}
          onStop={turn.stop}
        />
      }
    />
  );
}

createRoot(document.getElementById('root')!).render(
  <LocaleProvider>
    <AppWithToasts>
      <Harness />
    </AppWithToasts>
  </LocaleProvider>,
);
