/**
 * The conversation view every chat shares: the timeline of messages and actions by time (with the
 * approval cards when the view has action callbacks), its loading, error and empty states, the dots of
 * an awaited answer, the scroll rules and the input (below the timeline or floating over its bottom).
 */
import { AlertTriangle } from 'lucide-react';
import { forwardRef, useEffect, useImperativeHandle, useRef, type ReactNode } from 'react';
import type { ChatAction } from '../../lib/api';
import { actionEntryKind } from '../../lib/chat/actions';
import { mergeTimeline } from '../../lib/chat/timeline';
import { ApprovalCard, ToolCard, type ActionCallbacks } from './ActionCards';
import { ChatMessage } from './ChatMessage';
import type { ConversationMessage } from './types';

export interface ChatPanelSuggestion {
  label: string;
  value: string;
}

export interface ChatPanelProps {
  messages: ConversationMessage[];
  actions?: ChatAction[];
  /** The data is not there yet. */
  loading?: boolean;
  /** An answer is awaited, shown as three pulsing dots with `waitingText`. */
  waiting?: boolean;
  waitingText?: string;
  header?: { title: ReactNode; subtitle?: ReactNode; controls?: ReactNode };
  emptyState?: { icon?: ReactNode; title: ReactNode; subtitle?: ReactNode; suggestionsLabel?: ReactNode; suggestions?: ChatPanelSuggestion[] };
  error?: boolean;
  errorText?: string;
  retryText?: string;
  onRetry?: () => void;
  /** Used by the suggestions of the empty state. */
  onSubmit?: (text: string) => void;
  input?: ReactNode;
  /** The input floats over the bottom of the timeline. */
  floatingInput?: boolean;
  /** Shown above the floating input (e.g. the approve-all bar). */
  floatingBar?: ReactNode;
  actionCallbacks?: ActionCallbacks;
  bulkSubmitting?: boolean;
  /** No jump at the first load; later, scrolling only when the number of entries changes. */
  quietScroll?: boolean;
  className?: string;
}

export interface ChatPanelHandle {
  scrollToBottom: (smooth?: boolean) => void;
}

export const ChatPanel = forwardRef<ChatPanelHandle, ChatPanelProps>(function ChatPanel(props, ref) {
  const {
    messages,
    actions = [],
    loading = false,
    waiting = false,
    waitingText,
    header,
    emptyState,
    error = false,
    errorText = 'Something went wrong',
    retryText = 'Retry',
    onRetry,
    onSubmit,
    input,
    floatingInput = false,
    floatingBar,
    actionCallbacks,
    bulkSubmitting = false,
    quietScroll = false,
    className,
  } = props;
  const anchor = useRef<HTMLDivElement>(null);
  const seenCount = useRef<number | null>(null);

  const entries = mergeTimeline(messages, actions).filter(
    (entry) => entry.kind === 'message' || actionEntryKind(entry.item, actionCallbacks !== undefined) !== null,
  );

  const scrollToBottom = (smooth = true) => anchor.current?.scrollIntoView?.({ behavior: smooth ? 'smooth' : 'auto', block: 'end' });
  useImperativeHandle(ref, () => ({ scrollToBottom }));

  // Every render: after a load the first time jumps, later updates scroll smoothly (quietly: only when
  // the number of entries changed).
  useEffect(() => {
    if (loading) {
      seenCount.current = null;
      return;
    }
    if (entries.length === 0) return;
    if (seenCount.current === null) {
      seenCount.current = entries.length;
      if (!quietScroll) scrollToBottom(false);
      return;
    }
    if (quietScroll && seenCount.current === entries.length) return;
    seenCount.current = entries.length;
    scrollToBottom(true);
  });

  let body: ReactNode;
  if (error) {
    body = (
      <div className="chat-panel__state chat-panel__state--error" role="alert">
        <AlertTriangle size={28} aria-hidden />
        <p>{errorText}</p>
        {onRetry && (
          <button type="button" className="chat-button chat-button--outline" onClick={onRetry}>
            {retryText}
          </button>
        )}
      </div>
    );
  } else if (loading) {
    body = (
      <div className="chat-panel__state" role="status">
        <span className="chat-spinner" aria-hidden />
      </div>
    );
  } else if (entries.length === 0 && !waiting) {
    body = emptyState ? (
      <div className="chat-panel__state chat-panel__empty">
        {emptyState.icon && <div className="chat-panel__empty-icon">{emptyState.icon}</div>}
        <h3>{emptyState.title}</h3>
        {emptyState.subtitle && <p>{emptyState.subtitle}</p>}
        {emptyState.suggestions && emptyState.suggestions.length > 0 && (
          <div className="chat-panel__suggestions">
            {emptyState.suggestionsLabel && <span className="chat-panel__suggestions-label">{emptyState.suggestionsLabel}</span>}
            {emptyState.suggestions.map((s) => (
              <button key={s.value} type="button" className="chat-suggestion" onClick={() => onSubmit?.(s.value)}>
                {s.label}
              </button>
            ))}
          </div>
        )}
      </div>
    ) : null;
  } else {
    body = (
      <div className="chat-panel__timeline" role="log" aria-live="polite">
        {entries.map((entry) => {
          if (entry.kind === 'message') return <ChatMessage key={`m-${entry.item.id}`} message={entry.item} />;
          const kind = actionEntryKind(entry.item, actionCallbacks !== undefined);
          return kind === 'tool' ? (
            <ToolCard key={`a-${entry.item.id}`} action={entry.item} />
          ) : (
            <ApprovalCard key={`a-${entry.item.id}`} action={entry.item} callbacks={actionCallbacks!} bulkSubmitting={bulkSubmitting} />
          );
        })}
        {waiting && (
          <div className="chat-waiting" role="status">
            <span className="chat-waiting__dots" aria-hidden>
              <span style={{ animationDelay: '0s' }} />
              <span style={{ animationDelay: '0.15s' }} />
              <span style={{ animationDelay: '0.3s' }} />
            </span>
            {waitingText && <span>{waitingText}</span>}
          </div>
        )}
        <div ref={anchor} className="chat-panel__anchor" />
      </div>
    );
  }

  return (
    <section className={`chat-panel${floatingInput ? ' chat-panel--floating' : ''}${className ? ` ${className}` : ''}`}>
      {header && (
        <header className="chat-panel__header">
          <div>
            <h2>{header.title}</h2>
            {header.subtitle && <p>{header.subtitle}</p>}
          </div>
          {header.controls && <div className="chat-panel__controls">{header.controls}</div>}
        </header>
      )}
      <div className="chat-panel__scroll">{body}</div>
      {input && (
        <div className="chat-panel__input">
          {floatingInput && floatingBar}
          {input}
        </div>
      )}
    </section>
  );
});
