/**
 * RootErrorBoundary and TestErrorTrigger. The panel's texts are fixed English: the catalogs may be what
 * failed.
 */
import { Component, type ErrorInfo, type ReactNode } from 'react';
import { invoke, isDesktop } from '../bridge';
import { captureError } from '../lib/errorReporting';

interface State {
  error: Error | null;
}

export class RootErrorBoundary extends Component<{ children: ReactNode }, State> {
  override state: State = { error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    captureError(error, { tags: { boundary: 'root' }, extra: { componentStack: info.componentStack ?? '' } });
    if (!isDesktop()) return;
    const e = error instanceof Error ? error : new Error(String(error));
    invoke('log_from_webview', { level: 'error', message: `RootErrorBoundary caught: ${e.name}: ${e.message}` }).catch(
      () => {},
    );
  }

  override render(): ReactNode {
    if (!this.state.error) return this.props.children;
    return (
      <div className="root-error-panel" role="alert">
        <div className="root-error-title">Something went wrong</div>
        <div className="root-error-text">
          Pexalo hit an unexpected error. Your meetings and recordings are safe. Reloading usually fixes this.
        </div>
        <button type="button" className="root-error-reload" onClick={() => window.location.reload()}>
          Reload
        </button>
      </div>
    );
  }
}

export const TEST_ERROR_PARAM = 'pexalo-test-error';
export const TEST_ERROR_MESSAGE = 'Test error trigger: pexalo-test-error=render';

/** Fails while drawing when the address carries pexalo-test-error=render. */
export function TestErrorTrigger({ search }: { search: string }): null {
  if (new URLSearchParams(search).get(TEST_ERROR_PARAM) === 'render') throw new Error(TEST_ERROR_MESSAGE);
  return null;
}
