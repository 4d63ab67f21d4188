/**
 * Hands the build's error-reporting configuration to the native side once per page load (inside the
 * shell). Without a DSN native reporting stays off and the page says so on the console.
 */
import { invoke, isDesktopShell } from '../bridge';

/** The embedded build carries no package version, so the native client's release is "dev". */
export const NATIVE_RELEASE = 'dev';

export function errorReportingDsn(): string {
  const value = (import.meta.env as Record<string, string | undefined>).VITE_PEXALO_SENTRY_DSN;
  return typeof value === 'string' ? value.trim() : '';
}

export async function initNativeErrorReporting(dsn: string = errorReportingDsn()): Promise<void> {
  if (!isDesktopShell()) return;
  if (dsn === '') {
    console.warn('[ErrorReporting] no DSN in this build: native error tracking is disabled');
    return;
  }
  try {
    await invoke('init_sentry_with_dsn', {
      dsn,
      environment: 'production',
      release: NATIVE_RELEASE,
      buildTarget: 'desktop',
    });
    console.info('[ErrorReporting] native error reporting initialised');
  } catch (error) {
    console.error('[ErrorReporting] native error reporting failed to start:', error);
  }
}
