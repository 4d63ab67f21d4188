/**
 * The navigation bar's update button (desktop shell only). It looks for a newer release at mount and every
 * hour while nothing is pending ("idle") or the last attempt did not complete ("manual"), downloads a found
 * update in the background and then offers the restart.
 *
 * States: "idle" → "downloading" (found) → "ready" (downloaded) or "manual" (download failed); "ready" or
 * "manual" → "installing" (pressed) → restart, or "manual" (installed but a recording started, or a
 * failure after installing), or back to the previous state (a failure before the install completed).
 * It never restarts while a recording runs, and it is hidden while one runs. A release for an install that the
 * system's package manager looks after is only announced ("package_manager"): the button becomes a note.
 */
import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke, isDesktopShell } from '../../bridge';
import { Download, RefreshCw } from '../../components/icons';
import { checkForUpdate, type UpdateHandle } from '../../lib/updater';
import { useDesktopRecording } from '../desktopRecording';
import { useTranslations } from '../LocaleProvider';
import './version.css';

export const UPDATE_CHECK_INTERVAL_MS = 3_600_000;

export type UpdateStatus = 'idle' | 'downloading' | 'ready' | 'installing' | 'manual' | 'package_manager';

function release(handle: UpdateHandle | null, failureLine: string): Promise<void> {
  if (!handle) return Promise.resolve();
  return handle.release().catch((error: unknown) => console.error(failureLine, error));
}

export function useUpdater(enabled: boolean) {
  const [status, setStatusState] = useState<UpdateStatus>('idle');
  const [found, setFound] = useState<UpdateHandle | null>(null);
  const statusRef = useRef<UpdateStatus>('idle');
  const pending = useRef<UpdateHandle | null>(null);
  const removed = useRef(false);

  const setStatus = useCallback((next: UpdateStatus) => {
    statusRef.current = next;
    if (!removed.current) setStatusState(next);
  }, []);

  const check = useCallback(async () => {
    if (statusRef.current !== 'idle' && statusRef.current !== 'manual') return;
    let update: UpdateHandle | null;
    try {
      update = await checkForUpdate();
    } catch (error) {
      console.error('[UpdateButton] Failed to check for updates:', error);
      return;
    }
    if (!update) return;
    const previous = pending.current;
    pending.current = update;
    if (removed.current) {
      pending.current = null;
      await release(update, '[UpdateButton] Failed to close update resource:');
      if (previous && previous !== update) await release(previous, '[UpdateButton] Failed to close update resource:');
      return;
    }
    if (previous && previous !== update) {
      await release(previous, '[UpdateButton] Failed to close update resource:');
      if (removed.current) return;
    }
    setFound(update);
    if (update.packageManaged) {
      // Nothing to download: the system's package manager installs the release.
      setStatus('package_manager');
      return;
    }
    setStatus('downloading');
    update.download().then(
      () => setStatus('ready'),
      (error: unknown) => {
        console.error('[UpdateButton] Background download failed:', error);
        setStatus('manual');
      },
    );
  }, [setStatus]);

  useEffect(() => {
    if (!enabled) return;
    removed.current = false;
    void check();
    const timer = setInterval(() => void check(), UPDATE_CHECK_INTERVAL_MS);
    return () => {
      clearInterval(timer);
      removed.current = true;
      const handle = pending.current;
      pending.current = null;
      void release(handle, '[UpdateButton] Failed to close update resource on unmount:');
    };
  }, [enabled, check]);

  const press = useCallback(
    async (isRecording: boolean) => {
      if (!found || isRecording) return;
      const previous = statusRef.current;
      if (previous !== 'ready' && previous !== 'manual') return;
      setStatus('installing');
      let installed = false;
      try {
        if (previous === 'ready') await found.install();
        else await found.downloadAndInstall();
        installed = true;
        if ((await invoke<unknown>('is_recording')) === true) {
          console.warn('[UpdateButton] Recording started during update; deferring restart');
          setStatus('manual');
          return;
        }
        await invoke('restart_after_update');
      } catch (error) {
        console.error('[UpdateButton] Failed to install update:', error);
        setStatus(installed ? 'manual' : previous);
      }
    },
    [found, setStatus],
  );

  return { status, found, press };
}

export function UpdateButton({ className }: { className?: string }) {
  const desktop = isDesktopShell();
  const t = useTranslations('common');
  const { isRecording } = useDesktopRecording();
  const { status, found, press } = useUpdater(desktop);
  if (!desktop || !found || isRecording || status === 'idle' || status === 'downloading') return null;
  if (status === 'package_manager') {
    return (
      <span className={`update-package-manager${className ? ` ${className}` : ''}`} role="status" data-update-status={status}>
        <Download size={16} aria-hidden />
        {t('update_with_package_manager', { version: found.version })}
      </span>
    );
  }
  const label = status === 'installing' ? t('installing') : status === 'ready' ? t('restart_to_update') : t('update_pexalo');
  return (
    <button
      type="button"
      className={`btn btn-outline btn-sm${className ? ` ${className}` : ''}`}
      disabled={status === 'installing'}
      data-update-status={status}
      onClick={() => void press(isRecording)}
    >
      {status === 'manual' ? <Download size={16} aria-hidden /> : <RefreshCw size={16} aria-hidden />}
      {label}
    </button>
  );
}
