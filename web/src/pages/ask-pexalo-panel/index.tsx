/**
 * The ask panel's page, route "/ask-pexalo-panel": collapsed, the whole window is the bubble; expanded,
 * a small chat application (a header that moves the window, the chat history and the chat pane). The
 * page and the native panel keep their expanded states in step; a hand-over from the main window opens
 * the panel expanded on its chat, and Open App hands the chat to the main window.
 */
import { useCallback, useEffect, useRef, useState, type KeyboardEvent, type MouseEvent } from 'react';
import { invoke, listen } from '../../bridge';
import { apiClient } from '../../lib/api';
import { callApi } from '../../lib/data';
import { ChatList, useChatList } from '../../components/ask/ChatList';
import { ChatWindow, type ChatWindowHandle } from '../../components/ask/ChatWindow';
import { parseHandOver, storeHandOver, type HandOverRecord } from '../../components/ask/handOver';
import logo from '../../components/ask/assets/pexalo-logo-orange.svg';
import { ExternalLink, History, Minimize2, X } from '../../components/icons';
import { useTranslations } from '../../root/LocaleProvider';
import { isToggleClick, type ScreenPoint } from './bubble';
import '../../components/ask/ask.css';
import './panel.css';

export const SHOW_EVENT = 'show-ask-pexalo-panel';
export const EXPANDED_EVENT = 'set-ask-pexalo-panel-expanded';
export const MAIN_TO_PANEL_EVENT = 'main-to-panel-transfer-ready';
export const RESET_AFTER_SHOW_MS = 150;

const DRAG = { 'data-drag-region': '' };

function report(prefix: string) {
  return (error: unknown) => console.error(prefix, error);
}

export default function AskPexaloPanelPage() {
  const t = useTranslations('ask_pexalo');
  const [expanded, setExpanded] = useState(false);
  const [selected, setSelected] = useState<string | null>(null);
  const [view, setView] = useState<'chat' | 'history'>('chat');
  const [pending, setPending] = useState<HandOverRecord | null>(null);
  const readySent = useRef(false);
  const pressAt = useRef<ScreenPoint | null>(null);
  const resetTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const pane = useRef<ChatWindowHandle>(null);
  const list = useChatList(expanded);

  const cancelReset = () => {
    if (resetTimer.current === null) return false;
    clearTimeout(resetTimer.current);
    resetTimer.current = null;
    return true;
  };

  useEffect(() => {
    if (readySent.current) return;
    readySent.current = true;
    invoke('ask_pexalo_panel_react_ready').catch(report('[AskPexaloPanel] Failed to signal ready:'));
  }, []);

  useEffect(() => {
    const offShow = listen(SHOW_EVENT, () => {
      cancelReset();
      resetTimer.current = setTimeout(() => {
        resetTimer.current = null;
        setExpanded(false);
        setSelected(null);
        setView('chat');
      }, RESET_AFTER_SHOW_MS);
    });
    const offExpanded = listen<unknown>(EXPANDED_EVENT, (value) => {
      if (typeof value !== 'boolean') return;
      // Expanded right after a show (the capture shortcut): the show still starts on a new chat, but the
      // page does not fold back to the bubble while the window stays expanded.
      if (value && cancelReset()) {
        setSelected(null);
        setView('chat');
      }
      setExpanded(value);
    });
    const offHandOver = listen<unknown>(MAIN_TO_PANEL_EVENT, (payload) => {
      if (typeof payload !== 'string' || payload === '') return;
      cancelReset();
      let record: HandOverRecord | null;
      try {
        record = parseHandOver(payload);
      } catch {
        return;
      }
      if (!record) return;
      setSelected(record.chatId);
      setExpanded(true);
      setView('chat');
      setPending(record);
      invoke('set_ask_pexalo_panel_expanded', { expanded: true }).catch(report('[AskPexaloPanel] Failed to expand panel for transfer:'));
    });
    return () => {
      offShow();
      offExpanded();
      offHandOver();
      cancelReset();
    };
  }, []);

  const expandedNow = useRef(expanded);
  expandedNow.current = expanded;
  const toggle = useCallback(() => {
    const next = !expandedNow.current;
    expandedNow.current = next;
    setExpanded(next);
    invoke('set_ask_pexalo_panel_expanded', { expanded: next }).catch(report('[AskPexaloPanel] Failed to set expanded state:'));
  }, []);

  const openApp = async () => {
    const record = pane.current?.getTransferState() ?? { chatId: selected, inputText: '', attachments: [], selectedApp: null };
    try {
      await storeHandOver('panel-to-main', record);
    } catch (error) {
      console.error('[AskPexaloPanel] Failed to store transfer state:', error);
    }
    invoke('show_main_window').catch(report('[AskPexaloPanel] Failed to open app:'));
    invoke('hide_ask_pexalo_panel').catch(report('[AskPexaloPanel] Failed to hide panel:'));
  };

  const close = () => {
    setSelected(null);
    setExpanded(false);
    invoke('close_ask_pexalo_panel').catch(report('[AskPexaloPanel] Failed to close panel:'));
  };

  const deleteChat = async (id: string) => {
    try {
      await callApi(() => apiClient.chats.chatsDestroy(id));
    } catch (error) {
      console.error('[AskPexaloPanel] Failed to delete chat:', error);
      throw error;
    }
    setSelected((current) => (current === id ? null : current));
    await list.refetch();
  };

  if (!expanded) {
    const onPress = (event: MouseEvent) => {
      pressAt.current = { x: event.screenX, y: event.screenY };
    };
    const onClick = (event: MouseEvent) => {
      const press = pressAt.current;
      pressAt.current = null;
      if (isToggleClick(press, { x: event.screenX, y: event.screenY })) toggle();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Enter' || event.key === ' ') {
        event.preventDefault();
        toggle();
      }
    };
    return (
      <div className="ask-bubble" role="button" tabIndex={0} aria-label={t('title')} onMouseDownCapture={onPress} onClick={onClick} onKeyDown={onKey} {...DRAG}>
        <span className="ask-bubble__circle" style={{ backgroundImage: `url(${logo})` }} aria-hidden />
      </div>
    );
  }

  return (
    <div className="ask-panel">
      <header className="ask-panel__header" {...DRAG}>
        <img src={logo} alt="Pexalo" width={20} height={20} />
        <span className="ask-panel__title">{t('title')}</span>
        <div className="ask-panel__buttons">
          <button type="button" className="ask-icon-button" aria-label={t('panel.chat_history')} title={t('panel.chat_history')} aria-pressed={view === 'history'} onClick={() => setView(view === 'history' ? 'chat' : 'history')}>
            <History size={16} aria-hidden />
          </button>
          <button type="button" className="ask-icon-button" aria-label={t('panel.open_app')} title={t('panel.open_app')} onClick={() => void openApp()}>
            <ExternalLink size={16} aria-hidden />
          </button>
          <button type="button" className="ask-icon-button" aria-label={t('panel.collapse')} title={t('panel.collapse')} onClick={toggle}>
            <Minimize2 size={16} aria-hidden />
          </button>
          <button type="button" className="ask-icon-button" aria-label={t('panel.close')} title={t('panel.close')} onClick={close}>
            <X size={16} aria-hidden />
          </button>
        </div>
      </header>
      <div className="ask-panel__views">
        <div className={`ask-panel__view${view === 'chat' ? ' is-active' : ''}`} hidden={view !== 'chat'} data-view="chat">
          <ChatWindow
            ref={pane}
            chatId={selected}
            showHeader={false}
            autoDetectAppContext
            initialTransferState={pending}
            onTransferConsumed={() => setPending(null)}
            onChatCreated={(id) => {
              setSelected(id);
              void list.refetch();
            }}
          />
        </div>
        <div className={`ask-panel__view${view === 'history' ? ' is-active' : ''}`} hidden={view !== 'history'} data-view="history">
          <ChatList
            chats={list.chats}
            isLoading={list.isLoading}
            selectedId={selected}
            onSelect={(id) => {
              setSelected(id);
              setView('chat');
            }}
            onNewChat={() => {
              setSelected(null);
              setView('chat');
            }}
            onDelete={deleteChat}
          />
        </div>
      </div>
    </div>
  );
}
