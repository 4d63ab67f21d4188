/**
 * Where the client layer reports its own failures (the base-address and token lookups). Error reporting
 * installs its reporter here when it starts; until then reports go nowhere.
 */

export interface ErrorReport {
  level: 'warning' | 'error';
  tags: Record<string, string>;
}

export type ErrorReporter = (error: unknown, report: ErrorReport) => void;

let reporter: ErrorReporter | null = null;

export function setApiErrorReporter(next: ErrorReporter | null): void {
  reporter = next;
}

/** Hands a failure to the installed reporter; a failing reporter never disturbs the caller. */
export function reportApiError(error: unknown, report: ErrorReport): void {
  try {
    reporter?.(error, report);
  } catch (failure) {
    console.error('[api] the error reporter failed:', failure);
  }
}
