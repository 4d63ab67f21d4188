import { afterEach, describe, expect, it, vi } from 'vitest';
import { resetBridgeForTests } from '../bridge';
import { installFakeShell, removeFakeShell } from '../lib/testing/shell';
import { deepLinkTarget, followDeepLinks, isBlockedDeepLinkTarget, sameOriginLocation, setupDeepLinkHandler } from './deepLinks';

const HOSTS = ['app.pexalo.example', 'app.staging.pexalo.example', 'localhost:3118'];

afterEach(() => {
  removeFakeShell();
  resetBridgeForTests();
  vi.restoreAllMocks();
});

describe('deepLinkTarget', () => {
  it.each([
    ['pexalo://meetings/detail?id=7', '/meetings/detail?id=7'],
    ['pexalo://auth-success', '/auth-success'],
    ['pexalo:///settings', '/settings'],
    ['pexalo://memory?', '/memory'],
    ['pexalo://auth/arcade?flow_id=a%2Fb?c', '/auth/arcade?flow_id=a%2Fb?c'],
    ['com.pexalo.desktop://calendar-connected', '/calendar-connected'],
    ['https://app.pexalo.example/meetings/detail?id=9', '/meetings/detail?id=9'],
    ['https://app.staging.pexalo.example/', '/'],
    ['http://localhost:3118/agents', '/agents'],
    ['https://evil.example/meetings/detail?id=9', null],
    ['http://app.pexalo.example/meetings', null],
    ['https://localhost:3119/agents', null],
    ['ftp://app.pexalo.example/x', null],
    ['other://meetings/detail', null],
    ['pexalox://meetings', null],
  ])('%s gives %j', (address, expected) => {
    expect(deepLinkTarget(address, HOSTS)).toBe(expected);
  });

  it('throws for a web address it cannot parse', () => {
    expect(() => deepLinkTarget('https://[bad/x', HOSTS)).toThrow();
  });
});

describe('isBlockedDeepLinkTarget', () => {
  it.each([
    ['/login', true],
    ['/login/?redirectTo=%2F', true],
    ['/auth/desktop?code=abc', true],
    ['/register', true],
    ['/forgot-password', true],
    ['/reset-password/index.html', true],
    ['/accept-invite?token=1', true],
    ['/%6Cogin', true],
    ['/auth/arcade?flow_id=1', false],
    ['/meetings/detail?id=7', false],
    ['/loginx', false],
  ])('%s → %s', (target, blocked) => {
    expect(isBlockedDeepLinkTarget(target)).toBe(blocked);
  });
});

describe('sameOriginLocation', () => {
  it.each([
    ['/meetings/detail?id=7', '/meetings/detail?id=7'],
    ['/a/../login', '/login'],
    ['//evil.example/x', null],
    ['/\\evil.example/x', null],
  ])('%s → %j', (target, expected) => {
    expect(sameOriginLocation(target, 'http://127.0.0.1:4000')).toBe(expected);
  });
});

describe('followDeepLinks', () => {
  it('follows only the first accepted address of a list, skipping sign-in routes and unparsable ones', () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const navigate = vi.fn();
    const followed = followDeepLinks(
      ['https://[bad', 'other://x', 'pexalo://login', 'pexalo://meetings/detail?id=7', 'pexalo://settings'],
      navigate,
    );
    expect(followed).toBe('/meetings/detail?id=7');
    expect(navigate.mock.calls).toEqual([['/meetings/detail?id=7']]);
    expect(error).toHaveBeenCalledWith('Failed to parse deep link:', 'https://[bad', expect.anything());
  });

  it.each([
    ['pexalo://auth-success', '/'],
    ['pexalo://calendar-connected', '/'],
    ['pexalo://auth/arcade?flow_id=f1', '/auth/arcade?flow_id=f1'],
  ])('opens the root page for a link without a page of its own: %s → %s', (address, expected) => {
    const navigate = vi.fn();
    expect(followDeepLinks([address], navigate)).toBe(expected);
    expect(navigate).toHaveBeenCalledWith(expected);
  });

  it('ignores a payload that is not a list', () => {
    const navigate = vi.fn();
    expect(followDeepLinks('pexalo://settings', navigate)).toBeNull();
    expect(navigate).not.toHaveBeenCalled();
  });
});

describe('setupDeepLinkHandler', () => {
  it('gives up quietly when the current addresses cannot be read', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    installFakeShell(() => {
      throw 'Command plugin:deep-link|get_current not found';
    });
    const navigate = vi.fn();
    await expect(setupDeepLinkHandler(navigate)).resolves.toBeUndefined();
    expect(error).toHaveBeenCalledWith('Failed to setup deep link handler:', 'Command plugin:deep-link|get_current not found');
  });

  it('does nothing outside the shell', async () => {
    await expect(setupDeepLinkHandler(vi.fn())).resolves.toBeUndefined();
  });
});
