/** The message catalogs of the pages: locales, catalog loading, lookup and formatting, locale choice. */
export { DEFAULT_LOCALE, LOCALES, LOCALE_CODES, isLocaleCode, normalizeLocale, type LocaleCode } from './locales';
export type { FullMessageKey, LeafPath, MessageKey, Messages, SectionName } from './types';
export {
  createTranslator,
  formatMessage,
  lookupMessage,
  translate,
  type MessageValue,
  type MessageValues,
  type Translator,
} from './format';
export { importCatalog, loadMessages, type CatalogImporter } from './loader';
export {
  LOCALE_CHANGED_EVENT,
  LOCALE_CHANGE_EVENT,
  LOCALE_STORAGE_KEY,
  getInitialLocale,
  setLocale,
} from './locale';
