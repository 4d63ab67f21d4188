import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { removeFakeShell, installFakeShell } from '../testing/shell';
import { LOCALE_CHANGE_EVENT, LOCALE_STORAGE_KEY, getInitialLocale, setLocale } from './locale';
import { loadMessages } from './loader';
import { normalizeLocale, type LocaleCode } from './locales';
import en from './catalogs/en';
import sv from './catalogs/sv';

beforeEach(() => {
  window.localStorage.clear();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  removeFakeShell();
  vi.restoreAllMocks();
});

describe('normalizeLocale', () => {
  it.each([
    ['en', 'en'],
    ['sv-SE', 'sv'],
    ['SK', 'sk'],
    ['es-ES', 'es'],
    ['da-DK', 'da'],
    ['de', 'en'],
    ['de-DE', 'en'],
    ['pt-BR', 'en'],
    ['', 'en'],
    [null, 'en'],
    [undefined, 'en'],
  ])('%s gives %s', (code, expected) => {
    expect(normalizeLocale(code)).toBe(expected);
  });
});

describe('getInitialLocale in the desktop shell', () => {
  it('normalises the native effective locale', async () => {
    installFakeShell((cmd) => (cmd === 'get_effective_locale' ? 'sv-SE' : null));
    expect(await getInitialLocale()).toBe('sv');
  });

  it('starts in English when the native locale cannot be read', async () => {
    installFakeShell(() => {
      throw 'store unavailable';
    });
    window.localStorage.setItem(LOCALE_STORAGE_KEY, 'es');
    expect(await getInitialLocale()).toBe('en');
  });
});

describe('getInitialLocale in a browser', () => {
  it('takes the stored choice first', async () => {
    window.localStorage.setItem(LOCALE_STORAGE_KEY, 'es-ES');
    expect(await getInitialLocale()).toBe('es');
  });

  it.each([
    ['sk-SK', 'sk'],
    ['de-DE', 'en'],
  ])('otherwise follows the browser language %s', async (language, expected) => {
    vi.spyOn(window.navigator, 'language', 'get').mockReturnValue(language);
    expect(await getInitialLocale()).toBe(expected);
  });

  it('goes on with the browser language when storage cannot be read', async () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    vi.spyOn(window.navigator, 'language', 'get').mockReturnValue('da');
    expect(await getInitialLocale()).toBe('da');
    expect(console.warn).toHaveBeenCalledWith('Failed to read locale from localStorage:', expect.any(Error));
  });
});

describe('setLocale', () => {
  const seen: LocaleCode[] = [];
  const follow = (event: Event) => seen.push((event as CustomEvent<LocaleCode>).detail);
  beforeEach(() => {
    seen.length = 0;
    window.addEventListener(LOCALE_CHANGE_EVENT, follow);
  });
  afterEach(() => window.removeEventListener(LOCALE_CHANGE_EVENT, follow));

  it('in the shell stores the locale natively, tells every window, then this one', async () => {
    const shell = installFakeShell(() => null);
    expect(await setLocale('SV-se')).toBe('sv');
    expect(shell.calls()).toEqual([
      { cmd: 'set_user_locale', args: { locale: 'sv' } },
      { cmd: 'plugin:event|emit', args: { event: 'locale-changed', payload: 'sv' } },
    ]);
    expect(seen).toEqual(['sv']);
    expect(window.localStorage.getItem(LOCALE_STORAGE_KEY)).toBeNull();
  });

  it('in the shell passes a native failure to the caller and keeps this window as it is', async () => {
    installFakeShell((cmd) => {
      if (cmd === 'set_user_locale') throw 'Failed to save settings: disk full';
    });
    await expect(setLocale('da')).rejects.toBe('Failed to save settings: disk full');
    expect(seen).toEqual([]);
  });

  it('in a browser stores the choice and switches this window', async () => {
    expect(await setLocale('es-ES')).toBe('es');
    expect(window.localStorage.getItem(LOCALE_STORAGE_KEY)).toBe('es');
    expect(seen).toEqual(['es']);
  });

  it('in a browser still switches when the choice cannot be stored', async () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota');
    });
    expect(await setLocale('sk')).toBe('sk');
    expect(seen).toEqual(['sk']);
  });
});

describe('loadMessages', () => {
  it('loads the catalog of the locale', async () => {
    expect(await loadMessages('sv')).toBe(sv);
  });

  it('falls back to English when the catalog cannot be loaded', async () => {
    const importer = vi.fn(async (code: LocaleCode) => {
      if (code === 'da') throw new Error('chunk failed');
      return en;
    });
    expect(await loadMessages('da', importer)).toBe(en);
    expect(console.warn).toHaveBeenCalledWith('Failed to load messages for da:', expect.any(Error));
  });

  it('answers nothing when English cannot be loaded either', async () => {
    const importer = vi.fn(async () => {
      throw new Error('offline');
    });
    expect(await loadMessages('es', importer)).toBeNull();
    expect(importer.mock.calls).toEqual([['es'], ['en']]);
    expect(console.error).toHaveBeenCalledWith('Failed to load fallback messages:', expect.any(Error));
  });
});
