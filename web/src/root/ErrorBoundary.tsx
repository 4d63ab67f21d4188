/**
 * The in-app error view inside the toast service: a failure while drawing a page is reported (with the
 * component stack) and shown as `ErrorFallback`, whose buttons draw the failed part again or reload the
 * window. The frame around the pages stays usable.
 */
import { AlertTriangle } from '../components/icons';
import { Component, type ErrorInfo, type ReactNode } from 'react';
import { captureError } from '../lib/errorReporting';
import { useTranslations } from './LocaleProvider';

interface State {
  error: Error | null;
}

export function ErrorFallback({ error, onReset }: { error: Error | null; onReset: () => void }) {
  const t = useTranslations('errors');
  return (
    <div className="error-fallback" role="alert" data-error-fallback="">
      <div className="error-fallback-card">
        <div className="error-fallback-head">
          <span className="error-fallback-icon">
            <AlertTriangle size={20} aria-hidden />
          </span>
          <h2>{t('boundary_title')}</h2>
        </div>
        <p>{t('boundary_description')}</p>
        <div className="error-fallback-section">
          <h3>{t('boundary_error_details')}</h3>
          <pre>{error?.message || t('boundary_description')}</pre>
        </div>
        <div className="error-fallback-section">
          <h3>{t('boundary_what_you_can_do')}</h3>
          <ul>
            <li>{t('boundary_try_refreshing')}</li>
            <li>{t('boundary_check_connection')}</li>
          </ul>
        </div>
        <div className="error-fallback-actions">
          <button type="button" className="btn btn-primary" onClick={onReset}>
            {t('boundary_try_again')}
          </button>
          <button type="button" className="btn btn-outline" onClick={() => window.location.reload()}>
            {t('boundary_reload_app')}
          </button>
          <button type="button" className="btn btn-ghost" onClick={onReset}>
            {t('boundary_dismiss')}
          </button>
        </div>
      </div>
    </div>
  );
}

export class ErrorBoundary extends Component<{ children: ReactNode }, State> {
  override state: State = { error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    captureError(error, { extra: { componentStack: info.componentStack ?? '' } });
    console.error('ErrorBoundary caught an error:', error, info.componentStack);
  }

  override render(): ReactNode {
    if (!this.state.error) return this.props.children;
    return <ErrorFallback error={this.state.error} onReset={() => this.setState({ error: null })} />;
  }
}
