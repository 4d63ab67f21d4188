/** The interface locales, in menu order. The first is the default and the fallback. */
export const LOCALES = [
  { code: 'en', name: 'English' },
  { code: 'da', name: 'Dansk' },
  { code: 'sv', name: 'Svenska' },
  { code: 'sk', name: 'Slovenský' },
  { code: 'es', name: 'Español' },
] as const;

export type LocaleCode = (typeof LOCALES)[number]['code'];

export const DEFAULT_LOCALE: LocaleCode = 'en';

export const LOCALE_CODES: readonly LocaleCode[] = LOCALES.map((l) => l.code);

export function isLocaleCode(value: unknown): value is LocaleCode {
  return typeof value === 'string' && (LOCALE_CODES as readonly string[]).includes(value);
}

/**
 * A supported locale for any locale text: lower-cased, cut at the first "-", and "en" when that is not one
 * of the interface locales ("sv-SE" → "sv", "SK" → "sk", "pt-BR" → "en").
 */
export function normalizeLocale(code: string | null | undefined): LocaleCode {
  const base = String(code ?? '').toLowerCase().split('-')[0];
  return isLocaleCode(base) ? base : DEFAULT_LOCALE;
}
