/**
 * Error reporting of the pages. The build may carry an error-report address (DSN); ours carries none, so
 * the browser client stays off and says so once on the console. What happens without a client still
 * happens: inside the shell the signed-in user is handed to the native side after every load of the
 * current user, and the native side is handed the address when one is known (a build setting, or the
 * address the shell gives the page at run time).
 *
 * The browser client is a seam (`ErrorReportingClient`): nothing is bundled for it while no build sets an
 * address.
 */
import { invoke, isDesktopShell } from '../../bridge';
import { buildTarget, errorReportingDsn } from './config';
import { setApiErrorReporter } from '../api/reporting';

export type ReportLevel = 'fatal' | 'error' | 'warning' | 'info' | 'debug';

export interface CaptureOptions {
  level?: ReportLevel;
  tags?: Record<string, string>;
  extra?: Record<string, unknown>;
}

export interface ErrorReportingUser {
  id?: string | number | null;
  email?: string | null;
  username?: string | null;
}

/** An event as the hook before sending sees it. */
export interface ReportEvent {
  tags?: Record<string, string>;
  extra?: Record<string, unknown>;
  [field: string]: unknown;
}

/** What a browser error-reporting client offers the pages. */
export interface ErrorReportingClient {
  captureError(error: unknown, options: Required<Pick<CaptureOptions, 'level'>> & CaptureOptions): void;
  setUser(user: { id: string | null; email: string | null; username: string | null }): void;
  trace<T>(operation: { op: string; name: string }, work: () => T): T;
}

/** The hook every event passes before it is sent: tags it with the build target and adds the user agent. */
export function beforeSend<E extends ReportEvent>(event: E): E {
  event.tags = { ...(event.tags ?? {}), build_target: buildTarget() };
  event.extra = { ...(event.extra ?? {}), debug_info: { user_agent: navigator.userAgent } };
  return event;
}

let client: ErrorReportingClient | null = null;
let started = false;

/**
 * Starts browser error reporting once per page, before any page code runs. Without an address it stays
 * off. The API client's own failures (base address, token) are routed here either way.
 */
export function initErrorReporting(makeClient?: (dsn: string) => ErrorReportingClient | null): void {
  if (started) return;
  started = true;
  setApiErrorReporter((error, report) => captureError(error, { level: report.level, tags: report.tags }));
  const dsn = errorReportingDsn();
  if (dsn === '') {
    console.warn('[ErrorReporting] no DSN in this build: error reporting is off');
    return;
  }
  client = makeClient?.(dsn) ?? null;
  if (!client) console.warn('[ErrorReporting] no error-reporting client in this build: error reporting is off');
}

/** Reports an error; failures of the client never reach the caller. */
export function captureError(error: unknown, options: CaptureOptions = {}): void {
  if (!client) return;
  try {
    client.captureError(error, { ...options, level: options.level ?? 'error' });
  } catch {
    // reporting never disturbs the page
  }
}

/**
 * Sets the reported user; inside the shell also hands it to the native side (not awaited; a failure is
 * ignored). Absent values travel as null.
 */
export function setErrorReportingUser(user: ErrorReportingUser): void {
  const value = {
    id: user.id === undefined || user.id === null ? null : String(user.id),
    email: user.email ?? null,
    username: user.username ?? null,
  };
  try {
    client?.setUser(value);
  } catch {
    // ignored
  }
  if (isDesktopShell()) {
    invoke('set_user_context', { userId: value.id, username: value.username, email: value.email }).catch(() => {});
  }
}

/** Runs `work` inside a traced span (when a client runs) and passes its result back. */
export function traceOperation<T>(operation: { op: string; name: string }, work: () => T): T {
  return client ? client.trace(operation, work) : work();
}

export { initNativeErrorReporting, NATIVE_RELEASE } from './native';
export { buildTarget, ENVIRONMENT, errorReportingDsn, TRACES_SAMPLE_RATE } from './config';

/** Test support. */
export function resetErrorReportingForTests(next: ErrorReportingClient | null = null): void {
  client = next;
  started = next !== null;
  setApiErrorReporter(null);
}
