/**
 * Attachments shown in a message: one image as a large thumbnail, one other file as a card (icon, name,
 * upper-case extension), several as a grid of both. Images open in the large view.
 */
import { FileText } from 'lucide-react';
import { useState } from 'react';
import type { ChatAttachment } from '../../lib/api';
import { extensionOf, isImageName } from '../../lib/chat/attachments';
import { useTranslations } from '../../root/LocaleProvider';
import { ImagePreview } from './ImagePreview';

export const isImageAttachment = (a: ChatAttachment): boolean =>
  (a.file_type ?? '').startsWith('image') || isImageName(a.original_filename ?? '');

export function MessageAttachments({ attachments }: { attachments: ChatAttachment[] }) {
  const t = useTranslations('common');
  const [preview, setPreview] = useState<ChatAttachment | null>(null);
  if (attachments.length === 0) return null;
  const single = attachments.length === 1;

  return (
    <>
      <div className={single ? 'chat-attachments chat-attachments--single' : 'chat-attachments chat-attachments--grid'}>
        {attachments.map((a) =>
          isImageAttachment(a) ? (
            <button
              key={a.id}
              type="button"
              className={single ? 'chat-attachment-image chat-attachment-image--large' : 'chat-attachment-image'}
              onClick={() => setPreview(a)}
            >
              <img src={a.file_url} alt={a.original_filename || t('chat_input.attachment_thumbnail_alt')} loading="lazy" />
            </button>
          ) : (
            <a key={a.id} className="chat-attachment-card" href={a.file_url} target="_blank" rel="noopener noreferrer">
              <FileText size={20} aria-hidden />
              <span className="chat-attachment-card__name">{a.original_filename || t('chat_input.attachment_thumbnail_alt')}</span>
              <span className="chat-attachment-card__ext">{extensionOf(a.original_filename ?? '').toUpperCase() || 'FILE'}</span>
            </a>
          ),
        )}
      </div>
      <ImagePreview src={preview?.file_url ?? null} alt={preview?.original_filename} onClose={() => setPreview(null)} />
    </>
  );
}
