import { afterEach, describe, expect, it, vi } from 'vitest';
import da from './catalogs/da';
import en from './catalogs/en';
import { createTranslator, formatMessage, lookupMessage, translate } from './format';
import type { Messages } from './types';

afterEach(() => vi.restoreAllMocks());

describe('translate', () => {
  it.each([
    ['recording.start', undefined, 'Start recording'],
    ['recording.good_morning', { name: 'Ada' }, 'Good morning, Ada.'],
    ['main.operation_failed', { operation: 'Finalize' }, 'Finalize Failed'],
    ['settings.desktop_settings.showing_notification_button', { timeLeft: 2 }, 'Showing in 2s...'],
    ['ask_pexalo.empty.suggestions.action_items', undefined, 'What are my pending action items?'],
    ["errors.no_permission_action", undefined, "You don't have permission to perform this action."],
  ])('%s', (path, values, expected) => {
    expect(translate(en, 'en', path, values)).toBe(expected);
  });

  it('keeps the blank line of the browser sign-in instructions', () => {
    expect(translate(en, 'en', 'login.browser_instructions')).toBe(
      "We've opened your browser to complete the authentication process.\n\n" +
        'Please follow the instructions in your browser to sign in to your account.',
    );
  });

  it.each([
    ['an unknown key', 'recording.no_such_key'],
    ['a section instead of a text', 'ask_pexalo.empty'],
    ['a path through a text', 'recording.start.more'],
    ['an inherited property', 'recording.toString'],
  ])('shows the key path for %s', (_name, path) => {
    expect(translate(en, 'en', path)).toBe(path);
  });

  it('shows key paths while no catalog is loaded', () => {
    expect(translate(null, 'en', 'common.loading')).toBe('common.loading');
  });
});

describe('createTranslator', () => {
  it('looks keys up inside its section, in the catalog of its locale', () => {
    const t = createTranslator(da, 'da', 'recording');
    expect(t('good_afternoon', { name: 'Ada' })).toBe('God eftermiddag, Ada.');
    const tp = createTranslator(en, 'en', 'ask_pexalo');
    expect(tp('panel.collapse_to_panel')).toBe('Collapse to panel');
  });
});

describe('formatMessage', () => {
  it('selects plural forms by the rules of the locale', () => {
    const text = '{count, plural, =0 {no updates} one {# update} other {# updates}}';
    expect([0, 1, 5].map((count) => formatMessage(text, 'en', { count }))).toEqual([
      'no updates',
      '1 update',
      '5 updates',
    ]);
    // Slovak has a separate form for 2 to 4.
    const sk = '{count, plural, one {# súbor} few {# súbory} other {# súborov}}';
    expect([1, 3, 5].map((count) => formatMessage(sk, 'sk', { count }))).toEqual([
      '1 súbor',
      '3 súbory',
      '5 súborov',
    ]);
  });

  it('treats markup-like text as plain text', () => {
    expect(formatMessage('Press <b>{key}</b>', 'en', { key: 'Enter' })).toBe('Press <b>Enter</b>');
  });

  it('answers the unformatted text, with a warning, when a value is missing', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(formatMessage('Good morning, {name}.', 'en')).toBe('Good morning, {name}.');
    expect(warn).toHaveBeenCalledTimes(1);
  });
});

describe('lookupMessage', () => {
  it('reads texts of any catalog shaped like the English one', () => {
    const custom = { common: { save: 'Gem' } } as unknown as Messages;
    expect(lookupMessage(custom, 'common.save')).toBe('Gem');
    expect(lookupMessage(custom, 'common.cancel')).toBeUndefined();
  });
});
