/**
 * The meeting chat at the right of the page: the most recently updated chat about this meeting that no
 * agent runs (a new one starts with the first message), in a column whose width the user drags. The
 * open state is remembered ("meeting-chat-panel-open"; at first open on windows of 1024 px and more);
 * while closed, a round button brings it back. On small screens the open panel covers the page above a
 * backdrop that closes it.
 */
import { useCallback, useEffect, useRef, useState } from 'react';
import { BrandTile } from '../../../components/brand/CompanyLogo';
import { PanelRightClose } from '../../../components/icons';
import { apiClient } from '../../../lib/api';
import { featureFlag, useApiData, useCurrentUser } from '../../../lib/data';
import { useTranslations } from '../../../root/LocaleProvider';
import { clampChatWidth, initialChatWidth } from '../../home/rightColumn';
import { MeetingConversation } from './MeetingConversation';

export const CHAT_OPEN_KEY = 'meeting-chat-panel-open';
export const CHAT_WIDTH_KEY = 'meeting-chat-panel-width';
export const WIDE_WINDOW_PX = 1024;

interface ChatRow {
  id: string;
  updated_at?: string;
  agent_id?: unknown;
}

/** The meeting's own chat: the most recently updated one without an agent. */
export function meetingChatId(answer: unknown): string | null {
  const rows = (Array.isArray(answer) ? answer : ((answer as { chats?: unknown })?.chats ?? [])) as ChatRow[];
  const own = rows.filter((r) => r.agent_id === undefined || r.agent_id === null || r.agent_id === '');
  own.sort((a, b) => Date.parse(b.updated_at ?? '') - Date.parse(a.updated_at ?? ''));
  return own[0]?.id ?? null;
}

function readStored(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function store(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // Kept for this page load only.
  }
}

export function initialChatOpen(stored: string | null, windowWidth: number): boolean {
  if (stored === 'true') return true;
  if (stored === 'false') return false;
  return windowWidth >= WIDE_WINDOW_PX;
}

export function useChatPanelPlacement() {
  const [open, setOpenState] = useState(() => initialChatOpen(readStored(CHAT_OPEN_KEY), window.innerWidth));
  const [width, setWidthState] = useState(() => initialChatWidth(readStored(CHAT_WIDTH_KEY), window.innerWidth));
  const [small, setSmall] = useState(() => window.innerWidth < WIDE_WINDOW_PX);
  useEffect(() => {
    const onResize = () => {
      setSmall(window.innerWidth < WIDE_WINDOW_PX);
      setWidthState((w) => clampChatWidth(w, window.innerWidth));
    };
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);
  const setOpen = useCallback((next: boolean) => {
    setOpenState(next);
    store(CHAT_OPEN_KEY, String(next));
  }, []);
  const setWidth = useCallback((next: number) => {
    const clamped = clampChatWidth(next, window.innerWidth);
    setWidthState(clamped);
    store(CHAT_WIDTH_KEY, String(clamped));
  }, []);
  return { open, setOpen, width: open ? width : 0, setWidth, small };
}

function ResizeHandle({ width, onWidth }: { width: number; onWidth: (w: number) => void }) {
  const start = useRef<{ x: number; width: number } | null>(null);
  return (
    <div
      className="chat-resize-handle"
      role="separator"
      aria-orientation="vertical"
      onPointerDown={(e) => {
        start.current = { x: e.clientX, width };
        e.currentTarget.setPointerCapture(e.pointerId);
      }}
      onPointerMove={(e) => {
        if (start.current) onWidth(start.current.width + (start.current.x - e.clientX));
      }}
      onPointerUp={() => {
        start.current = null;
      }}
    />
  );
}

export function MeetingChatPanel({ meetingId, placement }: { meetingId: string; placement: ReturnType<typeof useChatPanelPlacement> }) {
  const t = useTranslations('meeting');
  const { data: user } = useCurrentUser();
  const list = useApiData<unknown>(['meeting-chats', meetingId], () => apiClient.chats.chatsList(false, meetingId));
  const [created, setCreated] = useState<string | null>(null);
  const chatId = meetingChatId(list.data) ?? created;
  const { open, setOpen, width, setWidth, small } = placement;

  if (!open) {
    return (
      <button type="button" className="meeting-chat-reopen" aria-label={t('detail.chat.toggle_open')} onClick={() => setOpen(true)} data-chat-reopen="">
        <BrandTile size={28} />
      </button>
    );
  }
  return (
    <>
      {small && <div className="meeting-chat-backdrop" onClick={() => setOpen(false)} data-chat-backdrop="" />}
      <aside className={`meeting-chat${small ? ' is-overlay' : ''}`} style={small ? undefined : { width }} data-meeting-chat="">
        {!small && <ResizeHandle width={width} onWidth={setWidth} />}
        <MeetingConversation
          chatId={chatId}
          meetingId={meetingId}
          streaming={featureFlag(user, 'ask_pexalo_streaming')}
          streamKey={meetingId}
          placeholder={t('detail.chat.input_placeholder')}
          waitingText={t('detail.chat.thinking')}
          longWaitText={t('detail.chat.taking_longer')}
          header={{
            title: t('detail.chat.title'),
            subtitle: t('detail.chat.subtitle'),
            controls: (
              <button type="button" className="icon-btn" aria-label={t('detail.chat.toggle_close')} onClick={() => setOpen(false)} data-chat-close="">
                <PanelRightClose size={16} aria-hidden />
              </button>
            ),
          }}
          emptyState={{
            icon: '💬',
            title: t('detail.chat.empty.title'),
            subtitle: t('detail.chat.empty.subtitle'),
            suggestions: (['follow_up_email', 'questions_asked', 'actions_needed'] as const).map((key) => ({
              label: t(`detail.chat.empty.suggestions.${key}`),
              value: t(`detail.chat.empty.suggestions.${key}`),
            })),
          }}
          errorText={t('detail.chat.error_title')}
          retryText={t('detail.chat.error_retry')}
          allowAttachments
          onChanged={() => void list.refetch()}
          onChatCreated={setCreated}
          conflict="drop"
        />
      </aside>
    </>
  );
}
