/**
 * Message lookup and formatting. Texts use the ICU message format ("{name}" placeholders, plural and select
 * forms); markup-like text such as "<b>" is plain text, never a tag.
 */
import { IntlMessageFormat } from 'intl-messageformat';
import type { LocaleCode } from './locales';
import type { MessageKey, Messages, SectionName } from './types';

export type MessageValue = string | number | boolean | Date | null | undefined;
export type MessageValues = Readonly<Record<string, MessageValue>>;

/** A translator bound to one section: takes a key path inside the section and the placeholder values. */
export type Translator<S extends SectionName> = (key: MessageKey<S>, values?: MessageValues) => string;

const formatters = new Map<string, IntlMessageFormat>();

function formatterFor(locale: string, text: string): IntlMessageFormat {
  const cacheKey = `${locale}\u0000${text}`;
  let formatter = formatters.get(cacheKey);
  if (!formatter) {
    formatter = new IntlMessageFormat(text, locale, undefined, { ignoreTag: true });
    formatters.set(cacheKey, formatter);
  }
  return formatter;
}

/** The text at a dotted key path ("recording.start"), or undefined when the catalog has no text there. */
export function lookupMessage(messages: Messages | null | undefined, path: string): string | undefined {
  let node: unknown = messages;
  for (const part of path.split('.')) {
    if (node === null || typeof node !== 'object' || !Object.hasOwn(node, part)) return undefined;
    node = (node as Record<string, unknown>)[part];
  }
  return typeof node === 'string' ? node : undefined;
}

/**
 * Formats one text with its placeholder values. A text that cannot be formatted (bad syntax, a missing
 * value) is returned unformatted, with a console warning.
 */
export function formatMessage(text: string, locale: LocaleCode, values?: MessageValues): string {
  try {
    const result = formatterFor(locale, text).format(values as Record<string, MessageValue> | undefined);
    return Array.isArray(result) ? result.join('') : String(result);
  } catch (error) {
    console.warn('[i18n] could not format a message:', error instanceof Error ? error.message : error);
    return text;
  }
}

/**
 * The formatted text at a full key path ("recording.start"). A key the catalog lacks (or no catalog at all)
 * shows as the key path itself, so a missing text is visible instead of blank.
 */
export function translate(
  messages: Messages | null | undefined,
  locale: LocaleCode,
  path: string,
  values?: MessageValues,
): string {
  const text = lookupMessage(messages, path);
  return text === undefined ? path : formatMessage(text, locale, values);
}

/** A translator for one section of the catalog (the form components use). */
export function createTranslator<S extends SectionName>(
  messages: Messages | null | undefined,
  locale: LocaleCode,
  section: S,
): Translator<S> {
  return (key, values) => translate(messages, locale, `${section}.${key}`, values);
}
