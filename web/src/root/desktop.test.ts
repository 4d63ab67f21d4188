import { afterEach, describe, expect, it, vi } from 'vitest';
import { resetBridgeForTests } from '../bridge';
import { productionWebAppUrl } from '../lib/api/environments';
import { installFakeShell, removeFakeShell } from '../lib/testing/shell';
import { getPlatform, getWebAppBaseUrl, openExternalUrl } from './desktop';

afterEach(() => {
  removeFakeShell();
  resetBridgeForTests();
  vi.restoreAllMocks();
});

describe('getPlatform', () => {
  it.each([
    ['Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)', 'ios'],
    ['Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X)', 'ios'],
    ['Mozilla/5.0 (Linux; Android 14; Pixel 8)', 'android'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15', 'macos'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', 'windows'],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', 'linux'],
    ['curl/8.0', 'unknown'],
  ])('%s → %s', (ua, platform) => {
    expect(getPlatform(ua)).toBe(platform);
  });
});

describe('openExternalUrl', () => {
  it('opens through the user browser inside the shell, and only logs a failure', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const open = vi.spyOn(window, 'open').mockImplementation(() => null);
    const shell = installFakeShell((cmd) => {
      if (cmd === 'open_browser') throw 'Failed to open browser: no handler';
      return null;
    });
    await openExternalUrl('https://help.pexalo.example/en/help');
    expect(shell.calls()).toEqual([{ cmd: 'open_browser', args: { url: 'https://help.pexalo.example/en/help' } }]);
    expect(error).toHaveBeenCalledWith('Failed to open external URL:', 'Failed to open browser: no handler');
    expect(open).not.toHaveBeenCalled();
  });

  it('opens a new context without opener in a browser', async () => {
    const open = vi.spyOn(window, 'open').mockImplementation(() => null);
    await openExternalUrl('https://www.pexalo.example/privacy');
    expect(open).toHaveBeenCalledWith('https://www.pexalo.example/privacy', '_blank', 'noopener,noreferrer');
  });
});

describe('getWebAppBaseUrl', () => {
  it('is the page origin in a browser', async () => {
    await expect(getWebAppBaseUrl()).resolves.toBe(window.location.origin);
  });

  it.each([
    ['the native address', () => 'http://127.0.0.1:3999', 'http://127.0.0.1:3999'],
    ['the production address when the command fails', () => Promise.reject('Command get_web_app_base_url not found'), null],
  ])('is %s inside the shell', async (_, answer, expected) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    installFakeShell(() => answer());
    await expect(getWebAppBaseUrl()).resolves.toBe(expected ?? productionWebAppUrl());
  });
});
