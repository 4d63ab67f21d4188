/** Loading a locale's catalog: each catalog is its own script, fetched when its locale is first needed. */
import { DEFAULT_LOCALE, type LocaleCode } from './locales';
import type { Messages } from './types';

export type CatalogImporter = (locale: LocaleCode) => Promise<Messages>;

const IMPORTERS: Record<LocaleCode, () => Promise<{ default: Messages }>> = {
  en: () => import('./catalogs/en'),
  da: () => import('./catalogs/da'),
  sv: () => import('./catalogs/sv'),
  sk: () => import('./catalogs/sk'),
  es: () => import('./catalogs/es'),
};

export const importCatalog: CatalogImporter = async (locale) => (await IMPORTERS[locale]()).default;

/**
 * The catalog of `locale`; when it cannot be loaded, the English catalog; when that fails too, null (the
 * caller keeps the texts it had).
 */
export async function loadMessages(
  locale: LocaleCode,
  importer: CatalogImporter = importCatalog,
): Promise<Messages | null> {
  try {
    return await importer(locale);
  } catch (error) {
    console.warn(`Failed to load messages for ${locale}:`, error);
  }
  try {
    return await importer(DEFAULT_LOCALE);
  } catch (error) {
    console.error('Failed to load fallback messages:', error);
    return null;
  }
}
