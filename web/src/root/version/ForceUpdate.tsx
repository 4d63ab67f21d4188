/**
 * What the version gate draws when the service no longer supports this version: the forced-update dialog
 * (nothing records) and the banner above the pages (a recording runs, so it can finish first).
 *
 * The dialog cannot be dismissed. "Update now": refused while recording; otherwise look for the update,
 * download and install it, check the recording again and restart. Any failure is shown in the card; an install that
 * the system's package manager looks after is told to update through it.
 */
import { useState } from 'react';
import { invoke } from '../../bridge';
import { AlertTriangle } from '../../components/icons';
import { checkForUpdate } from '../../lib/updater';
import { useTranslations } from '../LocaleProvider';
import './version.css';

const DRAG = { 'data-drag-region': '' };

export type UpdateNowError = 'recording_blocked' | 'no_update_found' | 'update_failed' | 'package_manager';

/** The dialog's update sequence; answers the error to show, or nothing once the restart was asked. */
export async function runForcedUpdate(): Promise<UpdateNowError | null> {
  try {
    if ((await invoke<unknown>('is_recording')) === true) return 'recording_blocked';
    const update = await checkForUpdate();
    if (!update) return 'no_update_found';
    if (update.packageManaged) {
      await update.release().catch((error: unknown) => console.error('[ForceUpdate] Failed to close update resource:', error));
      return 'package_manager';
    }
    await update.downloadAndInstall();
    if ((await invoke<unknown>('is_recording')) === true) return 'recording_blocked';
    await invoke('restart_after_update');
    return null;
  } catch (error) {
    console.error('[ForceUpdate] Update failed:', error);
    return 'update_failed';
  }
}

export function ForceUpdateDialog({ minVersion }: { minVersion: string | null }) {
  const t = useTranslations('force_update');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<UpdateNowError | null>(null);

  const updateNow = async () => {
    setBusy(true);
    setError(null);
    const failure = await runForcedUpdate();
    if (failure) {
      setError(failure);
      setBusy(false);
    }
  };

  return (
    <div className="force-update-backdrop" {...DRAG} data-force-update-dialog="">
      <div className="force-update-frame" {...DRAG}>
        <div className="force-update-card" role="alertdialog" aria-modal="true" aria-labelledby="force-update-title">
          <h1 id="force-update-title">{t('title')}</h1>
          <p>{t('description', { version: minVersion ?? '' })}</p>
          {error && (
            <div className="force-update-error" role="alert">
              {t(error, { version: minVersion ?? '' })}
            </div>
          )}
          <button type="button" className="btn btn-primary force-update-button" disabled={busy} onClick={() => void updateNow()}>
            {busy ? t('updating') : t('update_now')}
          </button>
        </div>
      </div>
    </div>
  );
}

export function ForceUpdateBanner() {
  const t = useTranslations('force_update');
  return (
    <div className="force-update-banner" role="status" data-force-update-banner="">
      <AlertTriangle size={14} aria-hidden />
      <span>{t('recording_banner')}</span>
    </div>
  );
}
