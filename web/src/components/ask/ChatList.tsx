/**
 * The user's general chats (tied to neither an agent nor a meeting): a new-chat button, then one row per
 * chat with its title and the time since its last change, the chosen one highlighted, each with a menu
 * that deletes it.
 */
import { useState } from 'react';
import { apiClient, type ChatListItem } from '../../lib/api';
import { useApiData } from '../../lib/data';
import { formatRelativeTime } from '../../lib/format/relativeTime';
import { useLocale, useTranslations } from '../../root/LocaleProvider';
import { Ellipsis, MessageSquare, Plus, Trash2 } from '../icons';
import { Menu, MenuContent, MenuItem, MenuTrigger } from '../menu/Menu';

export const CHAT_LIST_KEY = '/api/chats/';

/** The list as the service answers it: a plain list, or the list under `chats`. */
function readChatList(answer: unknown): ChatListItem[] {
  const list = Array.isArray(answer) ? answer : (answer as { chats?: unknown } | null)?.chats;
  return Array.isArray(list) ? (list as ChatListItem[]) : [];
}

export function useChatList(enabled = true) {
  const query = useApiData(CHAT_LIST_KEY, async () => readChatList(await apiClient.chats.chatsList(false)), { enabled });
  return { chats: query.data ?? [], isLoading: query.isLoading, refetch: query.refetch };
}

export interface ChatListProps {
  chats: ChatListItem[];
  isLoading: boolean;
  selectedId: string | null;
  onSelect: (chatId: string) => void;
  onNewChat: () => void;
  /** Resolves once the chat is deleted; rejects when it could not be. */
  onDelete: (chatId: string) => Promise<void>;
}

function ChatRow({ chat, selected, onSelect, onDelete }: { chat: ChatListItem; selected: boolean; onSelect: () => void; onDelete: () => Promise<void> }) {
  const t = useTranslations('ask_pexalo');
  // Rows change while the page is open: their times count from the present, not from the page's start.
  const { locale } = useLocale();
  const [open, setOpen] = useState(false);
  const [deleting, setDeleting] = useState(false);
  return (
    <li className={`ask-chat-row${selected ? ' is-selected' : ''}${open ? ' is-menu-open' : ''}`} data-chat-id={chat.id}>
      <button type="button" className="ask-chat-row__main" aria-current={selected ? 'true' : undefined} onClick={onSelect}>
        <span className="ask-chat-row__title">{chat.title || t('untitled_chat')}</span>
        <span className="ask-chat-row__time">{formatRelativeTime(chat.updated_at, new Date(), locale)}</span>
      </button>
      <Menu open={open} onOpenChange={setOpen}>
        <MenuTrigger asChild>
          <button type="button" className="ask-chat-row__menu" aria-label={t('conversation_actions')} title={t('conversation_actions')}>
            <Ellipsis size={14} aria-hidden />
          </button>
        </MenuTrigger>
        <MenuContent align="end">
          <MenuItem
            destructive
            icon={<Trash2 size={14} aria-hidden />}
            disabled={deleting}
            onSelect={(event) => {
              event.preventDefault();
              setDeleting(true);
              onDelete()
                .then(() => setOpen(false))
                .catch(() => {})
                .finally(() => setDeleting(false));
            }}
          >
            {deleting ? t('deleting_conversation') : t('delete_conversation')}
          </MenuItem>
        </MenuContent>
      </Menu>
    </li>
  );
}

export function ChatList({ chats, isLoading, selectedId, onSelect, onNewChat, onDelete }: ChatListProps) {
  const t = useTranslations('ask_pexalo');
  return (
    <div className="ask-chat-list">
      <button type="button" className="btn btn-outline ask-chat-list__new" onClick={onNewChat}>
        <Plus size={14} aria-hidden />
        {t('new_chat')}
      </button>
      {isLoading ? (
        <div className="ask-chat-list__state" role="status">
          <span className="inline-spinner" aria-hidden />
        </div>
      ) : chats.length === 0 ? (
        <div className="ask-chat-list__state ask-chat-list__empty">
          <MessageSquare size={24} aria-hidden />
          <p>{t('no_chats')}</p>
          <p className="ask-chat-list__hint">{t('no_chats_description')}</p>
        </div>
      ) : (
        <ul className="ask-chat-list__rows">
          {chats.map((chat) => (
            <ChatRow key={chat.id} chat={chat} selected={chat.id === selectedId} onSelect={() => onSelect(chat.id)} onDelete={() => onDelete(chat.id)} />
          ))}
        </ul>
      )}
    </div>
  );
}
