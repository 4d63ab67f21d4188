/**
 * The toast service of every page (`useToast`, provided by `AppWithToasts`): a toast whose id is already
 * shown replaces it in place; a positive duration dismisses it after that many milliseconds (errors 8000,
 * others 5000 by default; 0 or less keeps it until dismissed).
 */
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';

export type ToastType = 'success' | 'error' | 'warning' | 'info';

export interface ToastOptions {
  id?: string;
  duration?: number;
}

export interface Toast {
  id: string;
  type: ToastType;
  title: string;
  message?: string;
  duration: number;
}

export interface ToastService {
  addToast: (type: ToastType, title: string, message?: string, options?: ToastOptions) => string;
  showSuccess: (title: string, message?: string, options?: ToastOptions) => string;
  showError: (title: string, message?: string, options?: ToastOptions) => string;
  showWarning: (title: string, message?: string, options?: ToastOptions) => string;
  showInfo: (title: string, message?: string, options?: ToastOptions) => string;
  dismissToast: (id: string) => void;
  dismissAll: () => void;
}

const ToastContext = createContext<ToastService | null>(null);

let nextId = 1;

export function AppWithToasts({ children }: { children: ReactNode }) {
  const [toasts, setToasts] = useState<Toast[]>([]);
  const timers = useRef(new Map<string, ReturnType<typeof setTimeout>>());

  const dismissToast = useCallback((id: string) => {
    const timer = timers.current.get(id);
    if (timer !== undefined) clearTimeout(timer);
    timers.current.delete(id);
    setToasts((list) => list.filter((t) => t.id !== id));
  }, []);

  const addToast = useCallback(
    (type: ToastType, title: string, message?: string, options: ToastOptions = {}) => {
      const id = options.id ?? `toast-${nextId++}`;
      const duration = options.duration ?? (type === 'error' ? 8000 : 5000);
      const toast: Toast = { id, type, title, message, duration };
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

  const service = useMemo<ToastService>(
    () => ({
      addToast,
      showSuccess: (title, message, options) => addToast('success', title, message, options),
      showError: (title, message, options) => addToast('error', title, message, options),
      showWarning: (title, message, options) => addToast('warning', title, message, options),
      showInfo: (title, message, options) => addToast('info', title, message, options),
      dismissToast,
      dismissAll: () => {
        for (const timer of timers.current.values()) clearTimeout(timer);
        timers.current.clear();
        setToasts([]);
      },
    }),
    [addToast, dismissToast],
  );

  return (
    <ToastContext.Provider value={service}>
      {children}
      {toasts.length > 0 && (
        <div className="toast-stack" role="region" aria-live="polite">
          {toasts.map((t) => (
            <div key={t.id} className={`toast toast-${t.type}`} data-toast-id={t.id} role="status">
              <span className="toast-text">{t.message ? `${t.title}: ${t.message}` : t.title}</span>
              <button type="button" className="toast-close" aria-label="Close" onClick={() => dismissToast(t.id)}>
                ×
              </button>
            </div>
          ))}
        </div>
      )}
    </ToastContext.Provider>
  );
}

export function useToast(): ToastService {
  const service = useContext(ToastContext);
  if (!service) throw new Error('useToast must be used within AppWithToasts');
  return service;
}
