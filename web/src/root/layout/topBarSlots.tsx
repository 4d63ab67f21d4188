/**
 * Pieces of the navigation bar that belong to other parts of the interface: the audio upload button
 * with its dialog, and the recording controls, icons only on small screens.
 */
import { useState, useSyncExternalStore } from 'react';
import { AudioUploadModal } from '../../components/audio-upload/AudioUploadModal';
import { Upload } from '../../components/icons';
import { useTranslations } from '../LocaleProvider';
import { RecordingNavbarControls } from './RecordingNavbarControls';

export function TopBarUploadButton() {
  const t = useTranslations('meeting');
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" className="btn btn-outline btn-sm" onClick={() => setOpen(true)} data-upload-open="">
        <Upload size={16} aria-hidden />
        {t('upload.button')}
      </button>
      <AudioUploadModal open={open} onOpenChange={setOpen} />
    </>
  );
}

const SMALL_SCREEN = '(max-width: 1023px)';

function subscribeSmallScreen(onChange: () => void): () => void {
  const query = window.matchMedia?.(SMALL_SCREEN);
  query?.addEventListener?.('change', onChange);
  return () => query?.removeEventListener?.('change', onChange);
}

function isSmallScreen(): boolean {
  return window.matchMedia?.(SMALL_SCREEN).matches ?? false;
}

export function TopBarRecordingControls() {
  const small = useSyncExternalStore(subscribeSmallScreen, isSmallScreen, () => false);
  return <RecordingNavbarControls iconOnly={small} />;
}
