/** The build's error-reporting settings, read on each call so that tests can stub them. */
import { isDesktopShell, shellInfo } from '../../bridge';

export const ENVIRONMENT = 'production';
export const TRACES_SAMPLE_RATE = 1;

/** The error-report address: the build's setting, else the one the shell handed the page, else "". */
export function errorReportingDsn(): string {
  const built = (import.meta.env as Record<string, string | undefined>).VITE_PEXALO_SENTRY_DSN;
  if (typeof built === 'string' && built.trim() !== '') return built.trim();
  const given = shellInfo()?.errorReportDsn;
  return typeof given === 'string' ? given.trim() : '';
}

/** "desktop" inside the shell, "web" elsewhere. */
export function buildTarget(): 'desktop' | 'web' {
  return isDesktopShell() ? 'desktop' : 'web';
}

