/**
 * Pieces of the navigation bar that belong to other parts of the interface: the audio upload button
 * (home page; draws nothing until that page provides it) and the recording controls, icons only on small
 * screens.
 */
import { useSyncExternalStore } from 'react';
import { RecordingNavbarControls } from './RecordingNavbarControls';

export function TopBarUploadButton() {
  return null;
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
