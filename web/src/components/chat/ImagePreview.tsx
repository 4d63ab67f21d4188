/** The large view of an image: covers the window; Escape, a click outside the picture or the close button close it. */
import * as Dialog from '@radix-ui/react-dialog';
import { X } from 'lucide-react';
import { useTranslations } from '../../root/LocaleProvider';

export function ImagePreview({ src, alt, onClose }: { src: string | null; alt?: string; onClose: () => void }) {
  const t = useTranslations('common');
  return (
    <Dialog.Root open={src !== null} onOpenChange={(open) => !open && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="chat-preview__overlay" />
        <Dialog.Content
          className="chat-preview"
          aria-describedby={undefined}
          onClick={(event) => {
            if (event.target === event.currentTarget) onClose();
          }}
        >
          <Dialog.Title className="chat-visually-hidden">{alt || t('chat_input.attachment_fullscreen_alt')}</Dialog.Title>
          {src && <img className="chat-preview__image" src={src} alt={alt || t('chat_input.attachment_fullscreen_alt')} />}
          <Dialog.Close className="chat-preview__close" aria-label={t('chat_input.close_preview')}>
            <X size={20} aria-hidden />
          </Dialog.Close>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
