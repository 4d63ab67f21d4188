/**
 * One message. The user's: right-aligned, the application it was about, its attachments and its text as
 * typed. The assistant's: the thinking trace, the answer (sanitised HTML from the service, else Markdown),
 * its attachments. Both have a copy button that writes HTML and plain text.
 */
import { AppWindow, Check, Copy } from 'lucide-react';
import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslations } from '../../root/LocaleProvider';
import { copyToClipboard, escapeHtml, plainTextHtml } from './copy';
import { Markdown } from './Markdown';
import { MessageAttachments } from './MessageAttachments';
import { SafeHtml, sanitizeHtml } from './SafeHtml';
import { ThinkingTrace } from './ThinkingTrace';
import type { ConversationMessage } from './types';

export const COPIED_MS = 2000;

/** An application icon address: data and http(s) addresses as they are, anything else as base64 PNG. */
export function appIconSrc(icon: string): string {
  return /^(data:|https?:)/i.test(icon) ? icon : `data:image/png;base64,${icon}`;
}

function CopyButton({ html, text }: { html: () => string; text: string }) {
  const t = useTranslations('common');
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);
  const label = copied ? t('copied') : t('copy_message');
  return (
    <button
      type="button"
      className="chat-copy"
      aria-label={label}
      title={label}
      onClick={async () => {
        if (await copyToClipboard(html(), text)) setCopied(true);
      }}
    >
      {copied ? <Check size={14} aria-hidden /> : <Copy size={14} aria-hidden />}
      <span>{label}</span>
    </button>
  );
}

export function ChatMessage({ message }: { message: ConversationMessage }) {
  const body = useRef<HTMLDivElement>(null);
  const cleanHtml = useMemo(() => (message.content_html ? sanitizeHtml(message.content_html) : null), [message.content_html]);
  const attachments = message.attachments ?? [];

  if (message.role === 'user') {
    return (
      <div className="chat-message chat-message--user" data-message-id={message.id}>
        {message.referenced_app && (
          <div className="chat-message__app">
            {message.referenced_app_icon_url ? (
              <img src={appIconSrc(message.referenced_app_icon_url)} alt="" width={12} height={12} />
            ) : (
              <AppWindow size={12} aria-hidden />
            )}
            <span>{message.referenced_app}</span>
          </div>
        )}
        <MessageAttachments attachments={attachments} />
        {message.content !== '' && <div className="chat-bubble chat-bubble--user">{message.content}</div>}
        <div className="chat-message__tools">
          <CopyButton html={() => plainTextHtml(message.content)} text={message.content} />
        </div>
      </div>
    );
  }

  const htmlForCopy = () => cleanHtml ?? (body.current?.innerHTML || escapeHtml(message.content));
  return (
    <div
      className="chat-message chat-message--assistant"
      data-message-id={message.id}
      aria-busy={message.isStreaming ? true : undefined}
    >
      <ThinkingTrace steps={message.thinking} active={Boolean(message.isStreaming)} />
      {cleanHtml !== null ? (
        <SafeHtml html={message.content_html!} className="chat-markdown" />
      ) : (
        message.content !== '' && (
          <div className="chat-markdown" ref={body}>
            <Markdown text={message.content} />
          </div>
        )
      )}
      <MessageAttachments attachments={attachments} />
      {!message.isStreaming && message.content !== '' && (
        <div className="chat-message__tools">
          <CopyButton html={htmlForCopy} text={message.content} />
        </div>
      )}
    </div>
  );
}
