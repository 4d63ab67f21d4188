import { describe, expect, it } from 'vitest';
import { checkCatalogs, type CatalogProblem } from './checkCatalogs';
import en from './catalogs/en';

type Tree = Record<string, unknown>;

/** A mutable copy of the English catalog to break on purpose. */
function copyOfEnglish(): Tree {
  return structuredClone(en) as unknown as Tree;
}

function at(tree: Tree, path: string): { parent: Tree; key: string } {
  const parts = path.split('.');
  let node = tree;
  for (const part of parts.slice(0, -1)) node = node[part] as Tree;
  return { parent: node, key: parts.at(-1)! };
}

const set = (tree: Tree, path: string, value: unknown) => {
  const { parent, key } = at(tree, path);
  parent[key] = value;
};
const remove = (tree: Tree, path: string) => {
  const { parent, key } = at(tree, path);
  delete parent[key];
};

const summary = (problems: CatalogProblem[]) => problems.map((p) => `${p.locale} ${p.kind} ${p.key}`);

describe('checkCatalogs', () => {
  it('passes identical copies', () => {
    expect(checkCatalogs({ en, da: copyOfEnglish(), es: copyOfEnglish() })).toEqual([]);
  });

  const breakages: { name: string; breakCopy: (t: Tree) => void; expected: string[] }[] = [
    { name: 'a key removed', breakCopy: (t) => remove(t, 'recording.start'), expected: ['da missing recording.start'] },
    {
      name: 'a nested key removed',
      breakCopy: (t) => remove(t, 'ask_pexalo.empty.suggestions.action_items'),
      expected: ['da missing ask_pexalo.empty.suggestions.action_items'],
    },
    { name: 'a key added', breakCopy: (t) => set(t, 'status.idle', 'Idle'), expected: ['da extra status.idle'] },
    {
      name: 'a section added',
      breakCopy: (t) => set(t, 'extra_section', { title: 'x' }),
      expected: ['da extra extra_section.title'],
    },
    {
      name: 'a placeholder renamed',
      breakCopy: (t) => set(t, 'recording.good_morning', 'Godmorgen, {navn}.'),
      expected: ['da placeholders recording.good_morning'],
    },
    {
      name: 'a placeholder dropped',
      breakCopy: (t) => set(t, 'force_update.description', 'Opdater Pexalo.'),
      expected: ['da placeholders force_update.description'],
    },
    {
      name: 'a placeholder added',
      breakCopy: (t) => set(t, 'status.paused', 'Paused {time}'),
      expected: ['da placeholders status.paused'],
    },
    { name: 'an empty text', breakCopy: (t) => set(t, 'common.save', ''), expected: ['da empty common.save'] },
    { name: 'a blank text', breakCopy: (t) => set(t, 'common.save', '  '), expected: ['da empty common.save'] },
    { name: 'a number for a text', breakCopy: (t) => set(t, 'common.save', 7), expected: ['da not-text common.save'] },
    { name: 'a list for a text', breakCopy: (t) => set(t, 'common.save', ['Save']), expected: ['da not-text common.save'] },
    {
      name: 'an unbalanced brace',
      breakCopy: (t) => set(t, 'desktop.version_label', 'Version {version'),
      expected: ['da syntax desktop.version_label'],
    },
    {
      name: 'a sub-section replaced by a text',
      breakCopy: (t) => set(t, 'ask_pexalo.panel', 'Panel'),
      expected: [
        'da missing ask_pexalo.panel.open_app',
        'da missing ask_pexalo.panel.collapse',
        'da missing ask_pexalo.panel.collapse_to_panel',
        'da missing ask_pexalo.panel.close',
        'da missing ask_pexalo.panel.chat_history',
        'da extra ask_pexalo.panel',
      ],
    },
  ];

  it.each(breakages)('reports $name', ({ breakCopy, expected }) => {
    const broken = copyOfEnglish();
    breakCopy(broken);
    expect(summary(checkCatalogs({ en, da: broken, sv: copyOfEnglish() }))).toEqual(expected);
  });

  it('names what differs in the placeholders', () => {
    const broken = copyOfEnglish();
    set(broken, 'recording.good_morning', 'Godmorgen, {navn}.');
    expect(checkCatalogs({ en, da: broken })).toEqual([
      {
        locale: 'da',
        key: 'recording.good_morning',
        kind: 'placeholders',
        message: 'placeholders differ: lacks {name}; has {navn} not in "en"',
      },
    ]);
  });

  it('reports problems of the reference catalog itself', () => {
    const reference = copyOfEnglish();
    set(reference, 'common.save', '');
    expect(summary(checkCatalogs({ en: reference }))).toEqual(['en empty common.save']);
  });

  describe('plural and select texts', () => {
    const reference = {
      chat: {
        updates: '{count, plural, one {# update} other {# updates}}',
        by: '{count, plural, =0 {nobody} one {{name} alone} other {{name} and # others}}',
        kind: '{kind, select, file {a file} other {{label}}}',
      },
    };
    const cases: { name: string; chat: Record<string, string>; expected: string[] }[] = [
      {
        name: 'translations with the same arguments pass',
        chat: {
          updates: '{count, plural, one {# opdatering} other {# opdateringer}}',
          by: '{count, plural, =0 {ingen} one {kun {name}} other {{name} og # andre}}',
          kind: '{kind, select, file {en fil} other {{label}}}',
        },
        expected: [],
      },
      {
        name: 'a renamed plural argument fails',
        chat: { ...reference.chat, updates: '{n, plural, one {# opdatering} other {# opdateringer}}' },
        expected: ['da placeholders chat.updates'],
      },
      {
        name: 'a placeholder lost inside a plural form fails',
        chat: { ...reference.chat, by: '{count, plural, =0 {ingen} one {en} other {# andre}}' },
        expected: ['da placeholders chat.by'],
      },
      {
        name: 'a placeholder lost inside a select form fails',
        chat: { ...reference.chat, kind: '{kind, select, file {en fil} other {andet}}' },
        expected: ['da placeholders chat.kind'],
      },
      {
        name: 'a plural without its other form fails',
        chat: { ...reference.chat, updates: '{count, plural, one {# opdatering}}' },
        expected: ['da syntax chat.updates'],
      },
    ];
    it.each(cases)('$name', ({ chat, expected }) => {
      expect(summary(checkCatalogs({ en: reference, da: { chat } }))).toEqual(expected);
    });
  });

  it('refuses to run without the reference catalog', () => {
    expect(() => checkCatalogs({ da: copyOfEnglish() })).toThrow('the reference catalog "en" is missing');
  });
});
