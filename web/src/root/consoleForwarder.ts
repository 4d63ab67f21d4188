/**
 * Console forwarding: inside the shell, console errors and warnings, uncaught errors and unhandled
 * rejections of the page reach the native log through `log_from_webview`. Installed once per page.
 * Sending is fire-and-forget: a failed send is dropped silently (logging it would forward again).
 */
import { invoke, isDesktop } from '../bridge';

export type ForwardLevel = 'error' | 'warn';

/** One console argument as text. Objects are never serialised: only their constructor's name is shown. */
export function formatConsoleArg(value: unknown): string {
  if (typeof value === 'string') return value;
  if (value instanceof Error || Object.prototype.toString.call(value) === '[object Error]') {
    const error = value as Error;
    return `${String(error.name)}: ${String(error.message)}`;
  }
  if (typeof value === 'number' || typeof value === 'boolean' || value === null || value === undefined) {
    return String(value);
  }
  let name: unknown;
  try {
    name = (value as { constructor?: { name?: unknown } }).constructor?.name;
  } catch {
    name = undefined;
  }
  return `[${typeof name === 'string' && name !== '' ? name : typeof value}]`;
}

/** The forwarded message of a console call: every argument as text, joined by single blanks. */
export function formatConsoleArgs(args: readonly unknown[]): string {
  return args.map(formatConsoleArg).join(' ');
}

let installed = false;
let sending = false;
let uninstall: (() => void) | null = null;

function forward(level: ForwardLevel, message: string): void {
  if (sending) return;
  sending = true;
  try {
    invoke('log_from_webview', { level, message }).catch(() => {});
  } catch {
    // A synchronous failure of the bridge is dropped like an asynchronous one.
  } finally {
    sending = false;
  }
}

/** Installs the forwarder once per page, and only inside the shell. Answers whether it is installed. */
export function installConsoleForwarder(): boolean {
  if (installed) return true;
  if (!isDesktop() || typeof window === 'undefined') return false;
  installed = true;

  const originalError = console.error;
  const originalWarn = console.warn;
  console.error = (...args: unknown[]) => {
    originalError.apply(console, args);
    forward('error', formatConsoleArgs(args));
  };
  console.warn = (...args: unknown[]) => {
    originalWarn.apply(console, args);
    forward('warn', formatConsoleArgs(args));
  };

  const onError = (event: ErrorEvent) => {
    // The error object reads the same in every engine; the event's own text differs between them.
    const text = event.error !== undefined && event.error !== null ? formatConsoleArg(event.error) : String(event.message);
    forward('error', `Uncaught: ${text}`);
  };
  const onRejection = (event: PromiseRejectionEvent) => {
    forward('error', `Unhandled rejection: ${formatConsoleArg(event.reason)}`);
  };
  window.addEventListener('error', onError);
  window.addEventListener('unhandledrejection', onRejection);
  uninstall = () => {
    console.error = originalError;
    console.warn = originalWarn;
    window.removeEventListener('error', onError);
    window.removeEventListener('unhandledrejection', onRejection);
  };
  return true;
}

/** Test support: restores the console and removes the listeners. */
export function uninstallConsoleForwarderForTests(): void {
  uninstall?.();
  uninstall = null;
  installed = false;
}
