/**
 * The chat pane of the ask surfaces: one chat with the assistant, its input, and inside the desktop
 * shell the application context (the focused application, a picker, the window text and a silent
 * screenshot sent with each message) and screenshots from the button and the capture shortcut. A message
 * goes out as one request whose answer is fetched afterwards, or as a streamed answer, by the user's
 * feature flag. The pane hands its unsent state to the page (`getTransferState`) and applies a state
 * handed to it once.
 */
import { forwardRef, useCallback, useEffect, useImperativeHandle, useMemo, useRef, useState } from 'react';
import { invoke, isDesktopShell } from '../../bridge';
import { ApiError, apiClient, type Chat, type ChatAttachment, type ChatCreateRequest, type ChatMessage } from '../../lib/api';
import { mergeOptimistic, optimisticMessage, type OptimisticMessage } from '../../lib/chat/optimistic';
import type { StreamParams } from '../../lib/chat/stream';
import { RETRY_COUNT } from '../../lib/data/queryClient';
import { callApi, setApiData, useApiData, useCurrentUser } from '../../lib/data';
import { decodeBase64, readFile } from '../../lib/native/files';
import { useTranslations } from '../../root/LocaleProvider';
import { useToast } from '../../root/toasts';
import {
  ApproveAllBar,
  ChatInput,
  ChatPanel,
  useChatActions,
  useStreamedTurn,
  type ChatInputHandle,
  type ChatPanelHandle,
  type ConversationMessage,
} from '../chat';
import { MenuIcon, Minimize2 } from '../icons';
import { AppContextChip } from './AppContextChip';
import { askFeatures } from './flags';
import type { AppRecord, HandOverRecord } from './handOver';
import logo from './assets/pexalo-logo-orange.svg';
import { ScreenshotButton } from './ScreenshotButton';
import { addScreenshotFile, useScreenshotIntake } from './screenshots';
import { useAppContext } from './useAppContext';

/** The chat key of a chat not created yet. */
export const NEW_CHAT_KEY = '__new__';
export const PROCESSING_POLL_MS = 2500;
export const PROCESSING_GIVE_UP_MS = 600_000;

export const chatDataKey = (id: string) => `/api/chats/${id}/`;

/** A chat that is missing or not the user's is not fetched again. */
export const isChatGone = (error: unknown) => error instanceof ApiError && (error.status === 404 || error.status === 403);

export interface ChatWindowProps {
  chatId: string | null;
  showHeader?: boolean;
  autoDetectAppContext?: boolean;
  autoSelectApp?: boolean;
  initialTransferState?: HandOverRecord | null;
  onChatCreated?: (chatId: string) => void;
  onTransferConsumed?: () => void;
  onToggleSidebar?: () => void;
  onCollapseToPanel?: () => void;
  /** Loading the chat failed (after its retries). */
  onLoadError?: (chatId: string, error: unknown) => void;
}

export interface ChatWindowHandle {
  getTransferState: () => HandOverRecord;
}

type ContextParams = Pick<StreamParams, 'screenContext' | 'screenshotAttachmentId' | 'referencedAppName' | 'referencedAppIconAttachmentId'>;

interface AppLabel {
  name: string;
  iconUrl: string | null;
}

function uploadAttachment(file: File): Promise<ChatAttachment> {
  return callApi(() => apiClient.chats.chatsAttachmentsCreate({ file }));
}

/** The base64 data of an icon text (a data address's payload; nothing for a web address). */
function iconData(icon: string): string | null {
  if (/^https?:/i.test(icon)) return null;
  const comma = icon.startsWith('data:') ? icon.indexOf(',') : -1;
  return comma === -1 ? icon : icon.slice(comma + 1);
}

/**
 * What a message about `app` carries: its name, its window text, a silent screenshot and its icon, the
 * last three fetched and uploaded side by side; each that fails is left out without a message.
 */
async function gatherAppContext(app: AppRecord): Promise<{ params: ContextParams; iconUrl: string | null }> {
  const params: ContextParams = { referencedAppName: app.name };
  let iconUrl: string | null = null;
  const text = invoke<unknown>('capture_app_context_by_pid', { pid: app.pid }).then((value) => {
    if (typeof value === 'string' && value.trim() !== '') params.screenContext = value;
  });
  const screenshot = invoke<unknown>('capture_context_screenshot', { pid: app.pid }).then(async (path) => {
    if (typeof path !== 'string' || path === '') return;
    const bytes = await readFile(path);
    const uploaded = await uploadAttachment(new File([bytes], 'context-screenshot.png', { type: 'image/png' }));
    params.screenshotAttachmentId = uploaded.id;
  });
  const data = app.icon ? iconData(app.icon) : null;
  const icon = data
    ? uploadAttachment(new File([decodeBase64(data)], 'app-icon.png', { type: 'image/png' })).then((uploaded) => {
        params.referencedAppIconAttachmentId = uploaded.id;
        iconUrl = uploaded.file_url;
      })
    : Promise.resolve();
  await Promise.allSettled([text, screenshot, icon]);
  return { params, iconUrl };
}

/** The body of a one-request send. */
export function createRequest(text: string, chatId: string | null, attachments: ChatAttachment[] | undefined, params: ContextParams): ChatCreateRequest {
  const body: ChatCreateRequest = { message: text, chat_id: chatId };
  if (attachments && attachments.length > 0) body.attachment_ids = attachments.map((a) => a.id);
  if (params.screenContext) body.screen_context = params.screenContext;
  if (params.screenshotAttachmentId) body.screenshot_attachment_id = params.screenshotAttachmentId;
  if (params.referencedAppName) {
    body.referenced_app_name = params.referencedAppName;
    if (params.referencedAppIconAttachmentId) body.referenced_app_icon_attachment_id = params.referencedAppIconAttachmentId;
  }
  return body;
}

/** A failed one-request send keeps its optimistic message only when the chat is already working (409). */
export const keepsOptimisticAfter = (error: unknown) => error instanceof ApiError && error.status === 409;

export const ChatWindow = forwardRef<ChatWindowHandle, ChatWindowProps>(function ChatWindow(props, ref) {
  const {
    chatId,
    showHeader = true,
    autoDetectAppContext = false,
    autoSelectApp = true,
    initialTransferState = null,
    onChatCreated,
    onTransferConsumed,
    onToggleSidebar,
    onCollapseToPanel,
    onLoadError,
  } = props;
  const t = useTranslations('ask_pexalo');
  const toast = useToast();
  const desktop = isDesktopShell();
  const { data: user } = useCurrentUser();
  const features = askFeatures(user);
  const desktopExtras = desktop && features.panel;
  const input = useRef<ChatInputHandle>(null);
  const panel = useRef<ChatPanelHandle>(null);
  const chatKey = chatId ?? NEW_CHAT_KEY;

  const context = useAppContext({ enabled: desktopExtras && autoDetectAppContext, autoSelect: autoSelectApp });

  // The chat, polled while the assistant works, until it has worked for ten minutes.
  const [timedOut, setTimedOut] = useState(false);
  const timedOutRef = useRef(false);
  timedOutRef.current = timedOut;
  const chatQuery = useApiData<Chat>(chatId ? chatDataKey(chatId) : null, () => apiClient.chats.chatsRetrieve(chatId!), {
    refreshInterval: (data) => (data?.status === 'processing' && !timedOutRef.current ? PROCESSING_POLL_MS : false),
    retry: (failures, error) => !isChatGone(error) && failures < RETRY_COUNT,
  });
  const chat = chatId ? chatQuery.data : undefined;
  const processing = chat?.status === 'processing';
  useEffect(() => {
    setTimedOut(false);
    if (!processing) return;
    const timer = setTimeout(() => setTimedOut(true), PROCESSING_GIVE_UP_MS);
    return () => clearTimeout(timer);
  }, [processing, chatId]);

  const loadError = chatId ? chatQuery.error : undefined;
  const latestOnLoadError = useRef(onLoadError);
  latestOnLoadError.current = onLoadError;
  useEffect(() => {
    if (chatId && loadError) latestOnLoadError.current?.(chatId, loadError);
  }, [chatId, loadError]);

  const fetchChat = useCallback(async (id: string): Promise<ChatMessage[] | undefined> => {
    const fresh = await callApi(() => apiClient.chats.chatsRetrieve(id));
    setApiData(chatDataKey(id), fresh);
    return fresh.messages;
  }, []);

  const [labels, setLabels] = useState<Record<string, AppLabel>>({});
  const recordLabel = useCallback((stored: ChatMessage[] | undefined, text: string, label: AppLabel) => {
    const mine = stored?.filter((m) => m.role === 'user' && m.content === text).at(-1);
    if (mine) setLabels((all) => ({ ...all, [mine.id]: label }));
  }, []);

  const storedMessages = useMemo(() => chat?.messages ?? [], [chat]);
  const created = useRef<string | null>(null);
  const turn = useStreamedTurn({
    chatKey,
    chatId,
    storedMessages,
    refetch: async () => {
      const id = chatId ?? created.current;
      return id ? fetchChat(id) : undefined;
    },
    onChatCreated: (id) => {
      created.current = id;
      onChatCreated?.(id);
    },
    onSendError: () => toast.showError(t('stream_error')),
    input,
    keyForCreatedChat: (id) => id,
  });

  // One-request sends: optimistic messages per chat key until the service holds them.
  const [optimistic, setOptimistic] = useState<Record<string, OptimisticMessage[]>>({});
  const [sending, setSending] = useState(false);
  const inFlight = useRef(false);
  const merged = useMemo(() => mergeOptimistic(storedMessages, optimistic[chatKey] ?? []), [storedMessages, optimistic, chatKey]);
  useEffect(() => {
    if (!merged.allConfirmed) return;
    setOptimistic((all) => {
      const { [chatKey]: _done, ...rest } = all;
      return rest;
    });
  }, [merged.allConfirmed, chatKey]);
  const hasOptimistic = (optimistic[chatKey]?.length ?? 0) > 0 || turn.hasPending;

  const busy = sending || processing || hasOptimistic || turn.isStreaming;

  const send = async (text: string, attachments?: ChatAttachment[]) => {
    if (inFlight.current || busy || text.trim() === '') return;
    inFlight.current = true;
    const message = text.trim();
    const app = desktop ? context.selected : null;
    try {
      if (features.streaming) {
        const gathered = app ? await gatherAppContext(app) : { params: {} as ContextParams, iconUrl: null };
        turn.send(message, attachments, {
          params: gathered.params,
          onCompleted: (stored) => {
            if (app) recordLabel(stored, message, { name: app.name, iconUrl: gathered.iconUrl });
          },
        });
        return;
      }
      setSending(true);
      const gathered = app ? await gatherAppContext(app) : { params: {} as ContextParams, iconUrl: null };
      const mine = optimisticMessage(message, attachments);
      let key = chatKey;
      setOptimistic((all) => ({ ...all, [key]: [...(all[key] ?? []), mine] }));
      try {
        const answer = await callApi(() => apiClient.chats.chatsCreate(createRequest(message, chatId, attachments, gathered.params)));
        let id = chatId;
        if (!id) {
          id = answer.chat_id;
          const from = key;
          key = id;
          setOptimistic((all) => {
            const { [from]: moved = [], ...rest } = all;
            return { ...rest, [id!]: [...(rest[id!] ?? []), ...moved] };
          });
          onChatCreated?.(id);
        }
        const stored = await fetchChat(id);
        if (app) recordLabel(stored, message, { name: app.name, iconUrl: gathered.iconUrl });
      } catch (error) {
        if (keepsOptimisticAfter(error)) return;
        console.error('Failed to send message:', error);
        const from = key;
        setOptimistic((all) => ({ ...all, [from]: (all[from] ?? []).filter((m) => m.id !== mine.id) }));
      }
    } finally {
      inFlight.current = false;
      setSending(false);
    }
  };

  // The hand-over: applied once per record, after the render that delivered it.
  const applied = useRef<HandOverRecord | null>(null);
  const latest = useRef({ onTransferConsumed, pick: context.pick });
  latest.current = { onTransferConsumed, pick: context.pick };
  useEffect(() => {
    const record = initialTransferState;
    if (!record || record === applied.current) return;
    applied.current = record;
    queueMicrotask(() => {
      const box = input.current;
      box?.clearAttachments();
      box?.setText(record.inputText);
      if (record.attachments.length > 0) box?.restoreAttachments(record.attachments);
      if (record.selectedApp) latest.current.pick(record.selectedApp);
      box?.focus();
      latest.current.onTransferConsumed?.();
    });
  }, [initialTransferState]);

  useImperativeHandle(ref, () => ({
    getTransferState: () => ({
      chatId: chatId ?? null,
      inputText: input.current?.getText() ?? '',
      attachments: input.current?.getUploadedAttachments() ?? [],
      selectedApp: context.selected,
    }),
  }));

  useScreenshotIntake(desktop, input);

  useEffect(() => {
    input.current?.focus();
  }, [chatId]);

  const loaded = !chatId || chat !== undefined;
  useEffect(() => {
    if (loaded) panel.current?.scrollToBottom(false);
  }, [chatKey, loaded]);

  const actions = chat?.actions ?? [];
  const chatActions = useChatActions(chatId, actions, () => (chatId ? fetchChat(chatId) : undefined));
  const proposed = actions.filter((a) => a.status === 'proposed').length;

  const base: ConversationMessage[] = features.streaming ? turn.messages : (merged.messages as ConversationMessage[]);
  const messages = base.map((m) => {
    const label = labels[m.id];
    return label ? { ...m, referenced_app: label.name, referenced_app_icon_url: label.iconUrl } : m;
  });

  const streamShown = turn.isStreaming;
  const waiting = !streamShown && (processing || hasOptimistic || sending);
  const loading = chatId !== null && chat === undefined && !loadError && !hasOptimistic;

  const controls = (
    <>
      {onCollapseToPanel && desktopExtras && (
        <button type="button" className="ask-icon-button" aria-label={t('panel.collapse_to_panel')} title={t('panel.collapse_to_panel')} onClick={onCollapseToPanel}>
          <Minimize2 size={16} aria-hidden />
        </button>
      )}
      {onToggleSidebar && (
        <button type="button" className="ask-icon-button ask-sidebar-toggle" aria-label={t('chat_history')} title={t('chat_history')} onClick={onToggleSidebar}>
          <MenuIcon size={16} aria-hidden />
        </button>
      )}
    </>
  );

  return (
    <ChatPanel
      ref={panel}
      className="ask-chat"
      messages={messages}
      actions={actions}
      loading={loading}
      error={Boolean(loadError) && chat === undefined}
      errorText={t('error_loading')}
      retryText={t('retry')}
      onRetry={() => void chatQuery.refetch()}
      waiting={waiting}
      waitingText={timedOut ? t('taking_longer') : t('thinking')}
      header={showHeader ? { title: chat?.title || t('title'), subtitle: t('subtitle'), controls } : undefined}
      emptyState={{
        icon: <img src={logo} alt="Pexalo" width={32} height={32} />,
        title: t('empty.title'),
        subtitle: t('empty.subtitle'),
        suggestionsLabel: t('empty.try_asking'),
        suggestions: (['recent_meetings', 'action_items', 'key_decisions'] as const).map((k) => ({
          label: t(`empty.suggestions.${k}`),
          value: t(`empty.suggestions.${k}`),
        })),
      }}
      onSubmit={(text) => void send(text)}
      actionCallbacks={chatId ? chatActions : undefined}
      bulkSubmitting={chatActions.bulkSubmitting}
      input={
        <>
          <ApproveAllBar count={proposed} bulkSubmitting={chatActions.bulkSubmitting} onApproveAll={() => void chatActions.approveAll()} onRejectAll={() => void chatActions.rejectAll()} />
          <ChatInput
            ref={input}
            onSubmit={(text, attachments) => void send(text, attachments)}
            onUpload={async (file) => {
              try {
                return await uploadAttachment(file);
              } catch (error) {
                console.error('Failed to upload attachment:', error);
                throw error;
              }
            }}
            placeholder={t('input_placeholder')}
            disabled={busy}
            submitDisabled={busy}
            allowAttachments
            autoFocus
            leftControls={desktopExtras ? <ScreenshotButton onPath={(path) => void addScreenshotFile(path, input.current)} /> : undefined}
            contextChip={desktopExtras ? <AppContextChip context={context} /> : undefined}
            isStreaming={turn.isStreaming}
            onStop={turn.stop}
          />
        </>
      }
    />
  );
});
