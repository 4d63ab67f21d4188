/**
 * The toast service of every page (`useToast`, provided by `AppWithToasts`) and, inside it, the in-app
 * error view around the pages.
 *
 * - A toast whose id is already shown is replaced in place; otherwise it is appended. Without an id a
 *   toast gets nine random base-36 characters.
 * - A positive duration dismisses the toast after that many milliseconds (errors 8000, others 5000 by
 *   default); 0 or less keeps it until dismissed. Replacing a toast starts its time again.
 * - `showApiError` and `showRecordingError` build an 8000 ms error toast from a failure (lib/errors).
 */
import { AlertTriangle, CheckCircle2, Info, X, XCircle } from '../components/icons';
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { classifyApiError, classifyRecordingError, errorText, type ErrorTexts } from '../lib/errors/classify';
import { ErrorBoundary } from './ErrorBoundary';
import { useTranslations } from './LocaleProvider';

export type ToastType = 'success' | 'error' | 'warning' | 'info';

export interface ToastAction {
  label: string;
  onClick: () => void;
}

export interface ToastOptions {
  id?: string;
  duration?: number;
  action?: ToastAction;
}

export interface Toast {
  id: string;
  type: ToastType;
  title: string;
  message?: string;
  duration: number;
  action?: ToastAction;
}

export interface ToastService {
  addToast: (type: ToastType, title: string, message?: string, options?: ToastOptions) => string;
  showSuccess: (title: string, message?: string, options?: ToastOptions) => string;
  showError: (title: string, message?: string, options?: ToastOptions) => string;
  showWarning: (title: string, message?: string, options?: ToastOptions) => string;
  showInfo: (title: string, message?: string, options?: ToastOptions) => string;
  showApiError: (error: unknown, context?: string) => string;
  showRecordingError: (error: unknown, context?: string) => string;
  dismissToast: (id: string) => void;
  dismissAll: () => void;
}

export const ERROR_TOAST_MS = 8000;
export const DEFAULT_TOAST_MS = 5000;
/** A toast slides in this long after it appears. */
export const TOAST_ENTER_DELAY_MS = 50;

const ToastContext = createContext<ToastService | null>(null);

/** Nine random base-36 characters. */
export function randomToastId(): string {
  let id = '';
  while (id.length < 9) id += Math.random().toString(36).slice(2);
  return id.slice(0, 9);
}

function ToastIcon({ type }: { type: ToastType }) {
  const props = { size: 18, 'aria-hidden': true, className: 'toast-icon' } as const;
  switch (type) {
    case 'success':
      return <CheckCircle2 {...props} />;
    case 'error':
      return <XCircle {...props} />;
    case 'warning':
      return <AlertTriangle {...props} />;
    default:
      return <Info {...props} />;
  }
}

function ToastView({ toast, onDismiss, closeLabel }: { toast: Toast; onDismiss: () => void; closeLabel: string }) {
  const [entered, setEntered] = useState(false);
  useEffect(() => {
    const timer = setTimeout(() => setEntered(true), TOAST_ENTER_DELAY_MS);
    return () => clearTimeout(timer);
  }, []);
  return (
    <div
      className={`toast toast-${toast.type}${entered ? ' toast-entered' : ''}`}
      data-toast-id={toast.id}
      data-toast-type={toast.type}
      role={toast.type === 'error' ? 'alert' : 'status'}
    >
      <ToastIcon type={toast.type} />
      <span className="toast-text">{toast.message ? `${toast.title}: ${toast.message}` : toast.title}</span>
      {toast.action && (
        <button type="button" className="toast-action" onClick={toast.action.onClick}>
          {toast.action.label}
        </button>
      )}
      <button type="button" className="toast-close" aria-label={closeLabel} onClick={onDismiss}>
        <X size={16} aria-hidden />
      </button>
    </div>
  );
}

export function AppWithToasts({ children }: { children: ReactNode }) {
  const [toasts, setToasts] = useState<Toast[]>([]);
  const timers = useRef(new Map<string, ReturnType<typeof setTimeout>>());
  const te = useTranslations('errors');
  const tc = useTranslations('common');

  const dismissToast = useCallback((id: string) => {
    const timer = timers.current.get(id);
    if (timer !== undefined) clearTimeout(timer);
    timers.current.delete(id);
    setToasts((list) => list.filter((t) => t.id !== id));
  }, []);

  const addToast = useCallback(
    (type: ToastType, title: string, message?: string, options: ToastOptions = {}) => {
      const id = options.id ?? randomToastId();
      const duration = options.duration ?? (type === 'error' ? ERROR_TOAST_MS : DEFAULT_TOAST_MS);
      const toast: Toast = { id, type, title, message, duration, action: options.action };
      setToasts((list) =>
        list.some((t) => t.id === id) ? list.map((t) => (t.id === id ? toast : t)) : [...list, toast],
      );
      const previous = timers.current.get(id);
      if (previous !== undefined) clearTimeout(previous);
      timers.current.delete(id);
      if (duration > 0) timers.current.set(id, setTimeout(() => dismissToast(id), duration));
      return id;
    },
    [dismissToast],
  );

  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const timer of pending.values()) clearTimeout(timer);
      pending.clear();
    };
  }, []);

  const service = useMemo<ToastService>(() => {
    const errorToast = (
      error: unknown,
      context: string | undefined,
      defaults: ErrorTexts,
      classify: (e: unknown) => ErrorTexts | null,
      action?: ToastAction,
    ) => {
      let title = context ? te('operation_failed', { context }) : te(defaults.title);
      let message = errorText(error) || te(defaults.message);
      const match = classify(error);
      if (match) {
        title = te(match.title);
        message = te(match.message);
      }
      return addToast('error', title, message, { duration: ERROR_TOAST_MS, action });
    };
    return {
      addToast,
      showSuccess: (title, message, options) => addToast('success', title, message, options),
      showError: (title, message, options) => addToast('error', title, message, options),
      showWarning: (title, message, options) => addToast('warning', title, message, options),
      showInfo: (title, message, options) => addToast('info', title, message, options),
      showApiError: (error, context) =>
        errorToast(error, context, { title: 'server_error', message: 'server_connection_failed' }, classifyApiError),
      showRecordingError: (error, context) =>
        errorToast(error, context, { title: 'recording_error', message: 'unexpected_error' }, classifyRecordingError, {
          label: tc('retry'),
          onClick: () => console.log('Retry requested for recording operation'),
        }),
      dismissToast,
      dismissAll: () => {
        for (const timer of timers.current.values()) clearTimeout(timer);
        timers.current.clear();
        setToasts([]);
      },
    };
  }, [addToast, dismissToast, te, tc]);

  return (
    <ToastContext.Provider value={service}>
      <ErrorBoundary>{children}</ErrorBoundary>
      {toasts.length > 0 && (
        <div className="toast-stack" role="region" aria-live="polite">
          {toasts.map((t) => (
            <ToastView key={t.id} toast={t} closeLabel={tc('close')} onDismiss={() => dismissToast(t.id)} />
          ))}
        </div>
      )}
    </ToastContext.Provider>
  );
}

/** The toast service, or null where none is provided (a component mounted outside the page's root). */
export function useOptionalToast(): ToastService | null {
  return useContext(ToastContext);
}

export function useToast(): ToastService {
  const service = useContext(ToastContext);
  if (!service) throw new Error('useToast must be used within AppWithToasts');
  return service;
}
