/**
 * The calls that a page waits on before it draws anything but the spinner: the locale with its catalog,
 * and the version check. `startStartupCalls` sends them as soon as the page's script runs, side by side,
 * instead of one after the other as the root's providers mount. Each answer is taken once, by the first
 * provider that asks; a provider mounted later asks again.
 */
import { invoke, isDesktopShell } from '../bridge';
import { getInitialLocale, loadMessages, type LocaleCode, type Messages } from '../lib/i18n';

export interface EarlyLocale {
  locale: Promise<LocaleCode>;
  messages: Promise<Messages | null>;
}

let earlyLocale: EarlyLocale | null = null;
let earlyVersionCheck: Promise<unknown> | null = null;

/** Inside the shell: starts the locale (then its catalog) and the version check. */
export function startStartupCalls(): void {
  if (!isDesktopShell()) return;
  const locale = getInitialLocale();
  earlyLocale = { locale, messages: locale.then((code) => loadMessages(code)) };
  earlyVersionCheck = invoke<unknown>('check_min_version');
  // The taker handles a failure; an answer nobody takes is not an unhandled rejection.
  earlyVersionCheck.catch(() => undefined);
}

export function takeEarlyLocale(): EarlyLocale | null {
  const taken = earlyLocale;
  earlyLocale = null;
  return taken;
}

export function takeEarlyVersionCheck<T>(): Promise<T> | null {
  const taken = earlyVersionCheck;
  earlyVersionCheck = null;
  return taken as Promise<T> | null;
}
