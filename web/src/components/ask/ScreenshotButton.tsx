/** The screenshot button: the user draws a region; the saved file goes into the chat input. */
import { useState } from 'react';
import { invoke } from '../../bridge';
import { useTranslations } from '../../root/LocaleProvider';
import { Scissors } from '../icons';
import { captureShortcutLabel } from './screenshots';

export function ScreenshotButton({ onPath, disabled = false }: { onPath: (path: string) => void; disabled?: boolean }) {
  const t = useTranslations('ask_pexalo');
  const [running, setRunning] = useState(false);
  const shortcut = captureShortcutLabel();
  const label = t('screenshot.capture');

  const capture = async () => {
    if (running) return;
    setRunning(true);
    try {
      const path = await invoke<unknown>('start_screenshot_capture');
      if (typeof path === 'string' && path !== '') onPath(path);
    } catch (error) {
      console.error('[ScreenshotHint] Failed to capture screenshot:', error);
    } finally {
      setRunning(false);
    }
  };

  return (
    <button
      type="button"
      className="ask-screenshot"
      aria-label={label}
      title={`${label} (${shortcut})`}
      disabled={disabled || running}
      onMouseDown={(e) => e.preventDefault()}
      onClick={() => void capture()}
    >
      <Scissors size={14} aria-hidden />
      <span className="ask-screenshot__keys">{shortcut}</span>
    </button>
  );
}
