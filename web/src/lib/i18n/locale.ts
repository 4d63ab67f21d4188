/** Choosing a page's locale and changing the language of every window. */
import { emit, invoke, isDesktopShell } from '../../bridge';
import { DEFAULT_LOCALE, normalizeLocale, type LocaleCode } from './locales';

/** Browser pages keep the chosen language in local storage under this key. */
export const LOCALE_STORAGE_KEY = 'locale';
/** In-page event of a window (detail: the locale code) that its locale holder follows. */
export const LOCALE_CHANGE_EVENT = 'locale-change';
/** Shell event (payload: the locale code) that tells every window about a change of language. */
export const LOCALE_CHANGED_EVENT = 'locale-changed';

/**
 * The locale a page starts with. Inside the shell: the native effective locale ("en" when it cannot be
 * read). In a browser: the stored choice, else the browser's language.
 */
export async function getInitialLocale(): Promise<LocaleCode> {
  if (isDesktopShell()) {
    try {
      return normalizeLocale(String(await invoke<unknown>('get_effective_locale')));
    } catch (error) {
      console.warn('[i18n] get_effective_locale failed, starting in English:', error);
      return DEFAULT_LOCALE;
    }
  }
  let stored: string | null = null;
  try {
    stored = window.localStorage.getItem(LOCALE_STORAGE_KEY);
  } catch (error) {
    console.warn('Failed to read locale from localStorage:', error);
  }
  if (stored) return normalizeLocale(stored);
  return normalizeLocale((typeof navigator !== 'undefined' ? navigator.language : '') ?? '');
}

/**
 * Changes the language. Inside the shell the native side stores it (and switches its own texts) and every
 * window is told with "locale-changed"; a failure there is logged and thrown to the caller, and this window
 * keeps its language. In a browser the choice is stored locally (a storage failure is only logged). Then
 * this window's "locale-change" event is dispatched. Answers the normalised code.
 */
export async function setLocale(code: string): Promise<LocaleCode> {
  const locale = normalizeLocale(code);
  if (isDesktopShell()) {
    try {
      await invoke('set_user_locale', { locale });
      await emit(LOCALE_CHANGED_EVENT, locale);
    } catch (error) {
      console.error('[i18n] failed to change the language:', error);
      throw error;
    }
  } else {
    try {
      window.localStorage.setItem(LOCALE_STORAGE_KEY, locale);
    } catch (error) {
      console.error('[i18n] failed to store the language:', error);
    }
  }
  window.dispatchEvent(new CustomEvent<LocaleCode>(LOCALE_CHANGE_EVENT, { detail: locale }));
  return locale;
}
