/**
 * The recording toasts of the main window: silence, a missing microphone permission, capture failures
 * and degraded capture, each under a fixed id so that a repeated event replaces its toast instead of
 * piling up. Only the window labelled "main" shows them, and only inside the shell.
 */
import { useEffect } from 'react';
import { currentWindowLabel, invoke, isDesktopShell, listen } from '../bridge';
import { useTranslations } from './LocaleProvider';
import type { ToastService } from './toasts';

export const SILENCE_TOAST_ID = 'recording-silence-warning';
export const PERMISSION_TOAST_ID = 'recording-permission-missing';
export const CAPTURE_FAILURE_TOAST_ID = 'capture-failure';
export const CAPTURE_DEGRADED_TOAST_ID = 'capture-degraded';
export const CAPTURE_TOAST_MS = 12000;
/** A duration that keeps a toast until the user dismisses it. */
const STICKY = 0;

type CaptureFailureKey = 'capture_failed_preflight' | 'capture_failed_mid' | 'capture_failed_start';

/** The "recording" catalog key of a capture failure's message, by the failed stage and the action then under way. */
export function captureFailureMessageKey(stage: unknown, action: unknown): CaptureFailureKey {
  if (action === 'finalizing') return 'capture_failed_mid';
  if (stage === 'preflight') return 'capture_failed_preflight';
  if (stage === 'mid') return 'capture_failed_mid';
  return 'capture_failed_start';
}

/** The "recording" catalog key of a degraded capture's message, by the source that was lost. */
export function captureDegradedMessageKey(source: unknown): 'capture_degraded_system' | 'capture_degraded_mic' {
  return source === 'system' ? 'capture_degraded_system' : 'capture_degraded_mic';
}

function field(payload: unknown, name: string): unknown {
  return payload && typeof payload === 'object' ? (payload as Record<string, unknown>)[name] : undefined;
}

export function useRecordingNotifications(toast: ToastService): void {
  const te = useTranslations('errors');
  const tr = useTranslations('recording');

  useEffect(() => {
    if (!isDesktopShell() || currentWindowLabel() !== 'main') return;
    const dismissSilence = () => toast.dismissToast(SILENCE_TOAST_ID);
    const handlers: Record<string, (payload: unknown) => void> = {
      'recording-silence-warning': () => {
        console.warn('Recording silence warning: no significant audio captured');
        toast.showWarning(te('silence_warning_title'), te('silence_warning_message'), { id: SILENCE_TOAST_ID, duration: STICKY });
      },
      'recording-silence-recovered': dismissSilence,
      'recording-finalized': dismissSilence,
      'recording-discarded': dismissSilence,
      'recording-permission-missing': () => {
        console.warn('Recording blocked: microphone permission missing');
        toast.showError(te('mic_permission_missing_title'), te('mic_permission_missing_message'), {
          id: PERMISSION_TOAST_ID,
          duration: STICKY,
          action: {
            label: te('mic_permission_missing_action'),
            onClick: () => {
              invoke('open_microphone_settings').catch((error: unknown) => console.error('Failed to open microphone settings:', error));
            },
          },
        });
      },
      'transcription-session-started': () => {
        toast.dismissToast(PERMISSION_TOAST_ID);
        dismissSilence();
      },
      'capture-failure': (payload) => {
        console.warn('Capture failure reported by backend:', payload);
        const key = captureFailureMessageKey(field(payload, 'stage'), field(payload, 'action'));
        toast.showWarning(tr('capture_failed_title'), tr(key), { id: CAPTURE_FAILURE_TOAST_ID, duration: CAPTURE_TOAST_MS });
      },
      'capture-degraded': (payload) => {
        console.warn('Capture degraded reported by backend:', payload);
        const key = captureDegradedMessageKey(field(payload, 'source'));
        toast.showWarning(tr('capture_degraded_title'), tr(key), { id: CAPTURE_DEGRADED_TOAST_ID, duration: CAPTURE_TOAST_MS });
      },
      'capture-failure-resolved': (payload) => {
        if (field(payload, 'cleanup') !== 'retry_available') return;
        console.warn('Capture failure left a retryable finalize state:', payload);
        toast.showError(tr('capture_failed_title'), tr('capture_failed_retry'), { id: CAPTURE_FAILURE_TOAST_ID, duration: STICKY });
      },
    };
    let unlisteners: Array<() => void> = [];
    try {
      unlisteners = Object.entries(handlers).map(([name, handler]) => listen(name, handler));
    } catch (error) {
      console.error('Failed to setup recording notification listeners:', error);
    }
    return () => {
      for (const unlisten of unlisteners) {
        try {
          unlisten();
        } catch (error) {
          console.error('Failed to remove recording notification listener:', error);
        }
      }
    };
  }, [toast, te, tr]);
}
