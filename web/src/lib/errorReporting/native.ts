/**
 * Hands the error-reporting configuration to the native side once per page load (inside the shell).
 * Without an address native reporting stays off and the page says so on the console.
 */
import { invoke, isDesktopShell } from '../../bridge';
import { errorReportingDsn, ENVIRONMENT } from './config';

/** The embedded build carries no package version, so the native client's release is "dev". */
export const NATIVE_RELEASE = 'dev';

export async function initNativeErrorReporting(dsn: string = errorReportingDsn()): Promise<void> {
  if (!isDesktopShell()) return;
  if (dsn === '') {
    console.warn('[ErrorReporting] no DSN in this build: native error tracking is disabled');
    return;
  }
  try {
    await invoke('init_sentry_with_dsn', {
      dsn,
      environment: ENVIRONMENT,
      release: NATIVE_RELEASE,
      buildTarget: 'desktop',
    });
    console.info('[ErrorReporting] native error reporting initialised');
  } catch (error) {
    console.error('[ErrorReporting] native error reporting failed to start:', error);
  }
}
