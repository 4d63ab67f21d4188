import { describe, expect, it } from 'vitest';
import { InvalidIdError } from './errors';
import { environmentAddresses, getMarketingUrl } from './environments';
import { pathWithId, readIdParam } from './ids';
import { cursorFromNext } from './paging';

describe('identifiers from the page address', () => {
  it.each([
    ['?id=7', '7'],
    ['?id=3f2c9a9e-1b7e-4c1e-9a8e-0c6a2b1d4e5f&tab=notes', '3f2c9a9e-1b7e-4c1e-9a8e-0c6a2b1d4e5f'],
    ['?id=a%20b', 'a b'],
    ['?id=..%2Fusers%2Fme', null],
    ['?id=..', null],
    ['?id=a%3Fb', null],
    ['?id=a%23b', null],
    ['?id=', null],
    ['?tab=notes', null],
  ])('%s gives %s', (search, expected) => {
    expect(readIdParam(search)).toBe(expected);
  });

  it('reads other parameter names and parsed queries', () => {
    expect(readIdParam(new URLSearchParams({ chat: 'c1' }), 'chat')).toBe('c1');
  });

  it('builds in-app addresses with the identifier component-encoded', () => {
    expect(pathWithId('/meetings/detail', 'a b&c')).toBe('/meetings/detail?id=a%20b%26c');
    expect(pathWithId('/agents/detail', 12)).toBe('/agents/detail?id=12');
    expect(() => pathWithId('/meetings/detail', '../x')).toThrow(InvalidIdError);
  });
});

describe('cursorFromNext', () => {
  it.each([
    ['http://127.0.0.1:8000/api/meetings/?page_size=20&cursor=bzoyMA', 'bzoyMA'],
    ['/api/meetings/?cursor=a%2Bb', 'a+b'],
    ['http://127.0.0.1:8000/api/meetings/?page_size=20', null],
    [null, null],
    ['', null],
  ])('%s gives %s', (next, expected) => {
    expect(cursorFromNext(next)).toBe(expected);
  });
});

describe('environment addresses', () => {
  it('use reserved placeholder hosts unless the build says otherwise', () => {
    for (const key of ['production', 'staging'] as const) {
      for (const address of [environmentAddresses(key).api, environmentAddresses(key).web]) {
        expect(new URL(address).hostname).toMatch(/\.example$/);
      }
    }
    expect(environmentAddresses('development')).toMatchObject({
      api: 'http://localhost:8000',
      apiDisplayName: 'Local Development',
      web: 'http://localhost:3118',
    });
  });

  it.each([
    ['privacy', 'production', 'https://www.pexalo.example/privacy'],
    ['home', 'development', 'http://localhost:3000'],
    ['downloadDesktop', 'staging', 'https://www.staging.pexalo.example/download-desktop'],
    ['terms', 'nowhere', 'https://www.pexalo.example/terms'],
  ] as const)('marketing page %s of %s is %s', (page, environment, expected) => {
    expect(getMarketingUrl(page, environment)).toBe(expected);
  });
});
