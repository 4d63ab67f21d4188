/**
 * The message input every chat shares: a text area growing to 128 px (Enter sends, Shift+Enter breaks
 * the line), the send button (a stop button while an answer streams), and file attachments: at most 10
 * per message, each uploaded at once, picked through the shell's open dialog (or the browser's chooser),
 * pasted or dropped. Nothing is sent while an attachment uploads or failed.
 */
import { ArrowUp, Check, FileText, Loader2, Paperclip, RotateCw, Square, X } from 'lucide-react';
import {
  forwardRef,
  useCallback,
  useEffect,
  useImperativeHandle,
  useLayoutEffect,
  useRef,
  useState,
  type ClipboardEvent,
  type DragEvent,
  type KeyboardEvent,
  type ReactNode,
} from 'react';
import { isDesktopShell } from '../../bridge';
import type { ChatAttachment } from '../../lib/api';
import {
  ATTACHMENT_EXTENSIONS,
  MAX_ATTACHMENTS,
  extensionOf,
  isImageName,
  pickAttachmentsNatively,
  screenFiles,
  type AttachmentRefusal,
} from '../../lib/chat/attachments';
import { useTranslations } from '../../root/LocaleProvider';
import { ImagePreview } from './ImagePreview';

export const MAX_INPUT_HEIGHT = 128;
const LINE_LIMIT = 3;

export interface StagedAttachment {
  localId: string;
  name: string;
  fileType: string;
  file: File | null;
  previewUrl: string | null;
  status: 'uploading' | 'uploaded' | 'failed';
  id?: string;
  fileUrl?: string;
  error?: string;
}

export interface ChatInputHandle {
  focus: () => void;
  clearAttachments: () => void;
  addFiles: (files: File[]) => void;
  getText: () => string;
  setText: (text: string) => void;
  getUploadedAttachments: () => ChatAttachment[];
  restoreAttachments: (attachments: ChatAttachment[]) => void;
}

export interface ChatInputProps {
  onSubmit: (text: string, attachments?: ChatAttachment[]) => void;
  onUpload?: (file: File) => Promise<{ id: string; file_url: string }>;
  placeholder?: string;
  disabled?: boolean;
  submitDisabled?: boolean;
  autoFocus?: boolean;
  allowAttachments?: boolean;
  leftControls?: ReactNode;
  contextChip?: ReactNode;
  isStreaming?: boolean;
  onStop?: () => void;
}

let sequence = 0;
function localId(name: string): string {
  sequence += 1;
  return `${name}-${Date.now()}-${Math.random().toString(16).slice(2, 10)}${sequence}`;
}

const ACCEPT = ATTACHMENT_EXTENSIONS.map((e) => `.${e}`).join(',');

export const ChatInput = forwardRef<ChatInputHandle, ChatInputProps>(function ChatInput(props, ref) {
  const {
    onSubmit,
    onUpload,
    placeholder = 'Type a message...',
    disabled = false,
    submitDisabled = false,
    autoFocus = false,
    allowAttachments = false,
    leftControls,
    contextChip,
    isStreaming = false,
    onStop,
  } = props;
  const t = useTranslations('common');
  const tc = useTranslations('chat');
  const [text, setTextState] = useState('');
  const [staged, setStaged] = useState<StagedAttachment[]>([]);
  const [refusal, setRefusal] = useState<AttachmentRefusal | null>(null);
  const [dragging, setDragging] = useState(false);
  const [preview, setPreview] = useState<StagedAttachment | null>(null);
  const area = useRef<HTMLTextAreaElement>(null);
  const chooser = useRef<HTMLInputElement>(null);
  const stagedRef = useRef(staged);
  stagedRef.current = staged;
  const attachmentsOn = allowAttachments && onUpload !== undefined;

  // Grow with the content up to the limit; scroll inside beyond three lines.
  const resize = useCallback(() => {
    const el = area.current;
    if (!el) return;
    el.style.height = 'auto';
    el.style.height = `${Math.min(el.scrollHeight, MAX_INPUT_HEIGHT)}px`;
    el.style.overflowY = el.value.split('\n').length > LINE_LIMIT || el.scrollHeight > MAX_INPUT_HEIGHT ? 'auto' : 'hidden';
  }, []);
  useLayoutEffect(resize, [text, resize]);

  useEffect(() => {
    if (autoFocus) area.current?.focus();
  }, [autoFocus]);

  // Object addresses of image previews live as long as their staged file.
  useEffect(
    () => () => {
      for (const s of stagedRef.current) if (s.file && s.previewUrl) URL.revokeObjectURL(s.previewUrl);
    },
    [],
  );

  const update = (id: string, change: Partial<StagedAttachment>) =>
    setStaged((list) => list.map((s) => (s.localId === id ? { ...s, ...change } : s)));

  const upload = useCallback(
    (item: StagedAttachment) => {
      if (!onUpload || !item.file) return;
      update(item.localId, { status: 'uploading', error: undefined });
      onUpload(item.file).then(
        (answer) => update(item.localId, { status: 'uploaded', id: answer.id, fileUrl: answer.file_url }),
        (error: unknown) => {
          const message = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
          update(item.localId, { status: 'failed', error: message || 'Upload failed' });
        },
      );
    },
    [onUpload],
  );

  const addFiles = useCallback(
    (files: File[]) => {
      if (!attachmentsOn || files.length === 0) return;
      const { accepted, refusal: refused } = screenFiles(files, stagedRef.current.length);
      setRefusal(refused);
      const items: StagedAttachment[] = accepted.map((file) => ({
        localId: localId(file.name),
        name: file.name,
        fileType: file.type,
        file,
        previewUrl: isImageName(file.name) ? URL.createObjectURL(file) : null,
        status: 'uploading',
      }));
      stagedRef.current = [...stagedRef.current, ...items];
      setStaged(stagedRef.current);
      items.forEach(upload);
    },
    [attachmentsOn, upload],
  );

  const remove = (item: StagedAttachment) => {
    if (item.file && item.previewUrl) URL.revokeObjectURL(item.previewUrl);
    setStaged((list) => list.filter((s) => s.localId !== item.localId));
  };

  const clearAttachments = useCallback(() => {
    for (const s of stagedRef.current) if (s.file && s.previewUrl) URL.revokeObjectURL(s.previewUrl);
    stagedRef.current = [];
    setStaged([]);
    setRefusal(null);
  }, []);

  const uploaded = (): ChatAttachment[] =>
    stagedRef.current
      .filter((s) => s.status === 'uploaded' && s.id)
      .map((s) => ({ id: s.id!, file_url: s.fileUrl ?? '', original_filename: s.name, file_type: s.fileType }));

  useImperativeHandle(ref, () => ({
    focus: () => area.current?.focus(),
    clearAttachments,
    addFiles,
    getText: () => text,
    setText: (value: string) => setTextState(value),
    getUploadedAttachments: uploaded,
    restoreAttachments: (list: ChatAttachment[]) => {
      const items = list.map<StagedAttachment>((a) => ({
        localId: localId(a.original_filename),
        name: a.original_filename,
        fileType: a.file_type,
        file: null,
        previewUrl: a.file_url,
        status: 'uploaded',
        id: a.id,
        fileUrl: a.file_url,
      }));
      stagedRef.current = [...stagedRef.current, ...items];
      setStaged(stagedRef.current);
    },
  }));

  const blocked = staged.some((s) => s.status !== 'uploaded');
  const canSend = text.trim() !== '' && !disabled && !submitDisabled && !blocked;

  const send = () => {
    if (!canSend) return;
    const list = uploaded();
    onSubmit(text.trim(), list.length > 0 ? list : undefined);
    setTextState('');
    clearAttachments();
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === 'Enter' && !event.shiftKey && !event.nativeEvent.isComposing) {
      event.preventDefault();
      send();
    }
  };

  const openChooser = async () => {
    if (isDesktopShell()) {
      try {
        const files = await pickAttachmentsNatively();
        if (files) addFiles(files);
        return;
      } catch (error) {
        console.error('[ChatInput] the file dialog failed; using the browser chooser:', error);
      }
    }
    chooser.current?.click();
  };

  const onPaste = (event: ClipboardEvent<HTMLTextAreaElement>) => {
    if (!attachmentsOn || disabled || staged.some((s) => s.status === 'uploading')) return;
    const files = Array.from(event.clipboardData?.files ?? []);
    if (files.length === 0) return;
    event.preventDefault();
    addFiles(files);
  };

  const hasFiles = (event: DragEvent) => Array.from(event.dataTransfer?.types ?? []).includes('Files');
  const dropHandlers = attachmentsOn
    ? {
        onDragEnter: (e: DragEvent) => hasFiles(e) && (e.preventDefault(), setDragging(true)),
        onDragOver: (e: DragEvent) => hasFiles(e) && e.preventDefault(),
        onDragLeave: (e: DragEvent) => {
          if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setDragging(false);
        },
        onDrop: (e: DragEvent) => {
          setDragging(false);
          if (!hasFiles(e)) return;
          e.preventDefault();
          addFiles(Array.from(e.dataTransfer.files));
        },
      }
    : {};

  const refusalText = refusal
    ? refusal.key === 'file_too_large'
      ? t('chat_input.file_too_large', refusal.values)
      : t(`chat_input.${refusal.key}`)
    : null;

  return (
    <div className={`chat-input${dragging ? ' is-dragging' : ''}`} {...dropHandlers}>
      {refusalText && (
        <div className="chat-input__refusal" role="alert">
          {refusalText}
        </div>
      )}
      {contextChip && <div className="chat-input__chip">{contextChip}</div>}
      {staged.length > 0 && (
        <ul className="chat-input__staged">
          {staged.map((item) => (
            <li key={item.localId} className={`chat-staged chat-staged--${item.status}`} title={item.error ?? item.name}>
              {isImageName(item.name) && item.previewUrl ? (
                <button type="button" className="chat-staged__thumb" onClick={() => setPreview(item)}>
                  <img src={item.previewUrl} alt={item.name || t('chat_input.attachment_thumbnail_alt')} />
                </button>
              ) : (
                <span className="chat-staged__chip">
                  <FileText size={14} aria-hidden />
                  <span>{extensionOf(item.name).toUpperCase() || 'FILE'}</span>
                </span>
              )}
              {item.status === 'uploading' && (
                <span className="chat-staged__overlay" role="status" aria-label={t('chat_input.attachment_uploading')}>
                  <Loader2 size={16} className="chat-spin" aria-hidden />
                </span>
              )}
              {item.status === 'failed' && (
                <button
                  type="button"
                  className="chat-staged__overlay chat-staged__retry"
                  aria-label={t('chat_input.retry_upload')}
                  title={`${t('chat_input.attachment_upload_failed')}: ${item.error ?? ''}`}
                  onClick={() => upload(item)}
                >
                  <RotateCw size={16} aria-hidden />
                </button>
              )}
              {item.status === 'uploaded' && (
                <span className="chat-staged__done" aria-hidden>
                  <Check size={10} />
                </span>
              )}
              <button type="button" className="chat-staged__remove" aria-label={t('chat_input.remove_attachment')} onClick={() => remove(item)}>
                <X size={10} aria-hidden />
              </button>
            </li>
          ))}
        </ul>
      )}
      <div className="chat-input__row">
        {leftControls}
        {attachmentsOn && (
          <>
            <button
              type="button"
              className="chat-icon-button"
              aria-label={t('chat_input.add_attachment')}
              title={t('chat_input.add_attachment')}
              disabled={disabled || staged.length >= MAX_ATTACHMENTS}
              onClick={openChooser}
            >
              <Paperclip size={16} aria-hidden />
            </button>
            <input
              ref={chooser}
              type="file"
              multiple
              accept={ACCEPT}
              hidden
              onChange={(e) => {
                addFiles(Array.from(e.target.files ?? []));
                e.target.value = '';
              }}
            />
          </>
        )}
        <textarea
          ref={area}
          className="chat-input__text"
          rows={1}
          value={text}
          placeholder={placeholder}
          disabled={disabled}
          onChange={(e) => setTextState(e.target.value)}
          onKeyDown={onKeyDown}
          onPaste={onPaste}
        />
        {isStreaming && onStop ? (
          <button
            type="button"
            className="chat-send chat-send--stop"
            aria-label={t('chat_input.stop_generating')}
            title={t('chat_input.stop_generating')}
            onClick={onStop}
          >
            <Square size={12} aria-hidden />
          </button>
        ) : (
          <button type="button" className="chat-send" aria-label={tc('send_message')} title={tc('send_message')} disabled={!canSend} onClick={send}>
            <ArrowUp size={16} aria-hidden />
          </button>
        )}
      </div>
      {dragging && (
        <div className="chat-input__drop" aria-hidden>
          {t('chat_input.drop_files_here')}
        </div>
      )}
      <ImagePreview src={preview?.previewUrl ?? null} alt={preview?.name} onClose={() => setPreview(null)} />
    </div>
  );
});
