/**
 * The locale gate of every page: until the page's locale and its catalog are loaded nothing below it
 * exists (the window shows the spinner). Afterwards it follows the in-page event "locale-change" and,
 * inside the shell, the shell event "locale-changed" from any window, switching the language in place.
 * The html element's language follows the locale.
 */
import { createContext, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { isDesktopShell, listen } from '../bridge';
import {
  DEFAULT_LOCALE,
  LOCALE_CHANGED_EVENT,
  LOCALE_CHANGE_EVENT,
  createTranslator,
  getInitialLocale,
  loadMessages,
  normalizeLocale,
  type LocaleCode,
  type Messages,
  type SectionName,
  type Translator,
} from '../lib/i18n';
import { Spinner } from './Spinner';
import { takeEarlyLocale } from './startupCalls';

export interface LocaleContextValue {
  locale: LocaleCode;
  messages: Messages | null;
  /** The time zone dates are shown in (the system's). */
  timeZone: string;
  /** The time the catalog was settled; a stable "now" for relative dates. */
  now: Date;
}

const LocaleContext = createContext<LocaleContextValue | null>(null);

/** Test support: provides a catalog without loading one. */
export const LocaleContextForTests = LocaleContext;

function systemTimeZone(): string {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone || 'UTC';
  } catch {
    return 'UTC';
  }
}

export function LocaleProvider({ children }: { children: ReactNode }) {
  const [value, setValue] = useState<LocaleContextValue | null>(null);
  const latest = useRef(0);

  useEffect(() => {
    let active = true;
    const apply = async (code: LocaleCode, initial: boolean, loading?: Promise<Messages | null>) => {
      const request = ++latest.current;
      const messages = await (loading ?? loadMessages(code));
      if (!active || request !== latest.current) return;
      setValue((previous) => ({
        locale: code,
        messages: messages ?? previous?.messages ?? null,
        timeZone: initial ? systemTimeZone() : (previous?.timeZone ?? systemTimeZone()),
        now: new Date(),
      }));
    };

    void (async () => {
      // The page's entry may already have asked for the locale and its catalog.
      const early = takeEarlyLocale();
      let code: LocaleCode = DEFAULT_LOCALE;
      let loading: Promise<Messages | null> | undefined;
      try {
        code = await (early?.locale ?? getInitialLocale());
        loading = early?.messages;
      } catch (error) {
        console.warn('[LocaleProvider] could not settle the locale:', error);
      }
      if (active && latest.current === 0) await apply(code, true, loading);
    })();

    const onPageEvent = (event: Event) => {
      void apply(normalizeLocale(String((event as CustomEvent<unknown>).detail ?? '')), false);
    };
    window.addEventListener(LOCALE_CHANGE_EVENT, onPageEvent);
    let unlisten: (() => void) | undefined;
    if (isDesktopShell()) {
      try {
        unlisten = listen<unknown>(LOCALE_CHANGED_EVENT, (payload) => {
          void apply(normalizeLocale(String(payload ?? '')), false);
        });
      } catch (error) {
        console.error('[LocaleProvider] Failed to listen for locale changes:', error);
      }
    }
    return () => {
      active = false;
      window.removeEventListener(LOCALE_CHANGE_EVENT, onPageEvent);
      unlisten?.();
    };
  }, []);

  useEffect(() => {
    if (value) document.documentElement.lang = value.locale;
  }, [value?.locale]);

  if (!value) return <Spinner />;
  return <LocaleContext.Provider value={value}>{children}</LocaleContext.Provider>;
}

/** The page's locale, catalog, time zone and "now". Only below `LocaleProvider`. */
export function useLocale(): LocaleContextValue {
  const value = useContext(LocaleContext);
  if (!value) throw new Error('useLocale must be used within LocaleProvider');
  return value;
}

/** A translator bound to one section of the page's catalog. */
export function useTranslations<S extends SectionName>(section: S): Translator<S> {
  const { messages, locale } = useLocale();
  return useMemo(() => createTranslator(messages, locale, section), [messages, locale, section]);
}
