/**
 * The consistency check of the message catalogs: every locale has exactly the reference catalog's key tree,
 * every leaf is a non-empty text in valid message syntax, and every translation uses exactly the
 * placeholders of the reference text. Pure: it only reads the catalogs it is given.
 */
import {
  isArgumentElement,
  isDateElement,
  isNumberElement,
  isPluralElement,
  isSelectElement,
  isTagElement,
  isTimeElement,
  parse,
  type MessageFormatElement,
} from '@formatjs/icu-messageformat-parser';

export type CatalogProblemKind = 'missing' | 'extra' | 'not-text' | 'empty' | 'syntax' | 'placeholders';

export interface CatalogProblem {
  locale: string;
  /** Dotted key path ("recording.start"). */
  key: string;
  kind: CatalogProblemKind;
  message: string;
}

function isMap(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The leaves of a catalog tree by dotted key path, in tree order. */
function leavesOf(tree: unknown, prefix = '', into = new Map<string, unknown>()): Map<string, unknown> {
  if (!isMap(tree)) return into;
  for (const [key, value] of Object.entries(tree)) {
    const path = prefix ? `${prefix}.${key}` : key;
    if (isMap(value)) leavesOf(value, path, into);
    else into.set(path, value);
  }
  return into;
}

function collectPlaceholders(elements: MessageFormatElement[], into: Set<string>): Set<string> {
  for (const el of elements) {
    if (
      isArgumentElement(el) ||
      isNumberElement(el) ||
      isDateElement(el) ||
      isTimeElement(el) ||
      isSelectElement(el) ||
      isPluralElement(el)
    ) {
      into.add(el.value);
    }
    if (isSelectElement(el) || isPluralElement(el)) {
      for (const option of Object.values(el.options)) collectPlaceholders(option.value, into);
    } else if (isTagElement(el)) {
      collectPlaceholders(el.children, into);
    }
  }
  return into;
}

/** The placeholder names of a text, or the syntax error that stops it from being read. */
export function placeholdersOf(text: string): { names: Set<string> } | { error: string } {
  try {
    return { names: collectPlaceholders(parse(text, { ignoreTag: true }), new Set()) };
  } catch (error) {
    return { error: error instanceof Error ? error.message : String(error) };
  }
}

type Leaf = { names: Set<string> } | null;

/** Checks the leaves of one catalog on their own; answers the placeholder names of its valid texts. */
function checkLeaves(locale: string, leaves: Map<string, unknown>, problems: CatalogProblem[]): Map<string, Leaf> {
  const parsed = new Map<string, Leaf>();
  for (const [key, value] of leaves) {
    if (typeof value !== 'string') {
      problems.push({ locale, key, kind: 'not-text', message: `expected a text, found ${describe(value)}` });
      parsed.set(key, null);
    } else if (value.trim() === '') {
      problems.push({ locale, key, kind: 'empty', message: 'the text is empty' });
      parsed.set(key, null);
    } else {
      const result = placeholdersOf(value);
      if ('error' in result) {
        problems.push({ locale, key, kind: 'syntax', message: `the text cannot be read: ${result.error}` });
        parsed.set(key, null);
      } else {
        parsed.set(key, result);
      }
    }
  }
  return parsed;
}

function describe(value: unknown): string {
  if (value === null) return 'null';
  if (Array.isArray(value)) return 'a list';
  return `a ${typeof value}`;
}

function braces(names: Iterable<string>): string {
  return [...names].map((n) => `{${n}}`).join(', ');
}

/**
 * Checks every catalog against the reference catalog (itself included). Answers the problems found, grouped
 * by catalog; an empty list means the catalogs agree.
 */
export function checkCatalogs(catalogs: Readonly<Record<string, unknown>>, reference = 'en'): CatalogProblem[] {
  const referenceTree = catalogs[reference];
  if (!isMap(referenceTree)) throw new Error(`the reference catalog "${reference}" is missing`);

  const problems: CatalogProblem[] = [];
  const referenceLeaves = leavesOf(referenceTree);
  const referenceParsed = checkLeaves(reference, referenceLeaves, problems);

  for (const [locale, tree] of Object.entries(catalogs)) {
    if (locale === reference) continue;
    const leaves = leavesOf(tree);
    for (const key of referenceLeaves.keys()) {
      if (!leaves.has(key)) {
        problems.push({ locale, key, kind: 'missing', message: `missing (present in "${reference}")` });
      }
    }
    const parsed = checkLeaves(
      locale,
      new Map([...leaves].filter(([key]) => referenceLeaves.has(key))),
      problems,
    );
    for (const key of leaves.keys()) {
      if (!referenceLeaves.has(key)) {
        problems.push({ locale, key, kind: 'extra', message: `not in "${reference}"` });
      }
    }
    for (const [key, leaf] of parsed) {
      const expected = referenceParsed.get(key);
      if (!leaf || !expected) continue;
      const missing = [...expected.names].filter((n) => !leaf.names.has(n));
      const unexpected = [...leaf.names].filter((n) => !expected.names.has(n));
      if (missing.length || unexpected.length) {
        const parts = [];
        if (missing.length) parts.push(`lacks ${braces(missing)}`);
        if (unexpected.length) parts.push(`has ${braces(unexpected)} not in "${reference}"`);
        problems.push({ locale, key, kind: 'placeholders', message: `placeholders differ: ${parts.join('; ')}` });
      }
    }
  }
  return problems;
}
