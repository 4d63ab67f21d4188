/**
 * Route "/ask-pexalo": the full-size chat with the assistant. The user's chats at the left (a sheet on
 * small screens), the chat pane for the chosen one. Inside the shell it is the main window's end of the
 * hand-over with the ask panel: a chat handed over by the panel opens here with its text and
 * attachments (winning over the `chat` parameter), and collapsing to the panel hands it back.
 */
import { useEffect, useRef, useState } from 'react';
import { invoke, isDesktopShell, listen } from '../../bridge';
import { apiClient, isValidId } from '../../lib/api';
import { callApi, useCurrentUser } from '../../lib/data';
import { ChatList, useChatList } from '../../components/ask/ChatList';
import { ChatWindow, isChatGone, type ChatWindowHandle } from '../../components/ask/ChatWindow';
import { storeHandOver, type HandOverRecord } from '../../components/ask/handOver';
import { useTranslations } from '../../root/LocaleProvider';
import { navigate, useLocation } from '../../root/router';
import { Spinner } from '../../root/Spinner';
import { useToast } from '../../root/toasts';
import { usePanelTransfer } from './usePanelTransfer';
import '../../components/ask/ask.css';

const PAGE_PATH = '/ask-pexalo';

/** The chat named by the address: the trimmed `chat` parameter, or null when it is blank or no identifier. */
export function chatParam(search: string): string | null {
  const value = new URLSearchParams(search).get('chat')?.trim() ?? '';
  return value !== '' && isValidId(value) ? value : null;
}

const report = (prefix: string) => (error: unknown) => console.error(prefix, error);

export default function AskPexaloPage() {
  const t = useTranslations('ask_pexalo');
  const toast = useToast();
  const { search } = useLocation();
  const { data: user } = useCurrentUser();
  const list = useChatList();
  const pane = useRef<ChatWindowHandle>(null);
  const requested = chatParam(search);

  const [selected, setSelected] = useState<string | null>(null);
  const [sheetOpen, setSheetOpen] = useState(false);
  const chosenOnce = useRef(false);

  const dropChatParam = () => {
    if (new URLSearchParams(window.location.search).has('chat')) navigate(PAGE_PATH, { replace: true });
  };

  const { pending, consumed } = usePanelTransfer((record) => {
    chosenOnce.current = true;
    setSelected(record.chatId);
    dropChatParam();
  });

  // The first choice: a hand-over that is already there, else the `chat` parameter.
  useEffect(() => {
    if (chosenOnce.current) return;
    chosenOnce.current = true;
    if (pending) {
      setSelected(pending.chatId);
    } else if (requested) {
      setSelected(requested);
      void list.refetch();
    }
    // Once per visit.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    if (!isDesktopShell()) return;
    return listen('show-ask-pexalo-panel', () => {
      const record = pane.current?.getTransferState();
      if (!record) return;
      storeHandOver('main-to-panel', record).catch(report('[AskPexaloPage] Failed to store state for panel:'));
    });
  }, []);

  const collapseToPanel = async () => {
    const record: HandOverRecord | undefined = pane.current?.getTransferState();
    if (!record) return;
    try {
      await storeHandOver('main-to-panel', record);
    } catch (error) {
      console.error('[AskPexaloPage] Failed to collapse to panel:', error);
      return;
    }
    invoke('show_ask_pexalo_panel').catch(report('[AskPexaloPage] Failed to show panel:'));
    invoke('set_ask_pexalo_panel_expanded', { expanded: true }).catch(report('[AskPexaloPage] Failed to expand panel:'));
    invoke('hide_main_window').catch(report('[AskPexaloPage] Failed to hide main:'));
  };

  const choose = (id: string | null) => {
    setSelected(id);
    setSheetOpen(false);
    dropChatParam();
  };

  const deleteChat = async (id: string) => {
    try {
      await callApi(() => apiClient.chats.chatsDestroy(id));
    } catch (error) {
      toast.showError(t('delete_failed'));
      throw error;
    }
    setSelected((current) => (current === id ? null : current));
    await list.refetch();
  };

  if (!user) return <Spinner />;

  const sidebar = (
    <ChatList chats={list.chats} isLoading={list.isLoading} selectedId={selected} onSelect={choose} onNewChat={() => choose(null)} onDelete={deleteChat} />
  );

  return (
    <div className="ask-page">
      <aside className="ask-page__sidebar">{sidebar}</aside>
      {sheetOpen && (
        <div className="ask-page__sheet">
          <button type="button" className="ask-page__backdrop" aria-label={t('close_sidebar')} onClick={() => setSheetOpen(false)} />
          <aside className="ask-page__sheet-body">{sidebar}</aside>
        </div>
      )}
      <main className="ask-page__chat">
        <ChatWindow
          ref={pane}
          chatId={selected}
          autoDetectAppContext
          autoSelectApp={false}
          initialTransferState={pending}
          onTransferConsumed={consumed}
          onChatCreated={(id) => {
            setSelected(id);
            void list.refetch();
          }}
          onToggleSidebar={() => setSheetOpen((open) => !open)}
          onCollapseToPanel={() => void collapseToPanel()}
          onLoadError={(id, error) => {
            if (!isChatGone(error) || id !== chatParam(window.location.search)) return;
            setSelected((current) => (current === id ? null : current));
            navigate(PAGE_PATH, { replace: true });
          }}
        />
      </main>
    </div>
  );
}
