// Native events and page output in Chromium on the test host: the locale from the core and the
// "locale-changed" event in every window, deep links (main window only, never a sign-in route), and
// the console forwarder's lines.
import assert from 'node:assert/strict';
import { beforeEach, describe, it } from 'node:test';
import { WINDOW_LABELS, pageSuite, requirePrerequisites, waitFor, waitForSubscribers } from './harness.mjs';

requirePrerequisites();

/** Stand-ins that make a start quiet: nothing fails, nobody is signed in. */
const QUIET = {
  check_min_version: { result: { supported: true, min_version: '1.0.0' } },
  is_recording: { result: false },
  is_paused: { result: false },
  is_authenticated: { result: false },
};

describe('native events and console output', () => {
  const rig = pageSuite({ standIns: QUIET });
  const open = (label, options) => rig.openRoot(label, options);
  const lang = (page) => page.getAttribute('html', 'lang');
  let host;
  let pages;

  beforeEach(async () => {
    ({ host, pages } = rig);
    await host.fake('deep-link', { current: [] });
  });

  it('starts in the locale the core gives and switches every window on "locale-changed"', async () => {
    await host.ipc('set_user_locale', { locale: 'sv' });
    try {
      for (const label of WINDOW_LABELS) await open(label);
      for (const page of pages) assert.equal(await lang(page), 'sv');
      await waitForSubscribers(host, 4);
      // What the settings page of one window does after storing a new language.
      await host.ipc('plugin:event|emit', { event: 'locale-changed', payload: 'da-DK' }, 'main');
      for (const page of pages) await waitFor(async () => (await lang(page)) === 'da', { message: 'Danish' });
      await host.ipc('plugin:event|emit', { event: 'locale-changed', payload: 'de' }, 'overlay');
      for (const page of pages) await waitFor(async () => (await lang(page)) === 'en', { message: 'the fallback' });
    } finally {
      await host.ipc('set_user_locale', { locale: 'en' });
    }
  });

  it('follows a deep link in the main window only, and never to a sign-in route', async () => {
    const main = await open('main');
    const overlay = await open('overlay');
    await waitForSubscribers(host, 2);
    const path = (page) => page.evaluate(() => location.pathname + location.search);
    const entries = (page) => page.evaluate(() => history.length);
    const [mainEntries, overlayEntries] = [await entries(main), await entries(overlay)];

    await host.fake('deep-link', { open: ['https://elsewhere.example/x', 'pexalo://meetings/detail?id=7', 'pexalo://settings'] });
    await waitFor(async () => (await path(main)) === '/meetings/detail?id=7', { message: 'the meeting page' });
    assert.equal(await main.title(), 'Pexalo - Meeting');

    await host.fake('deep-link', { open: ['pexalo://login?redirectTo=%2Fsettings'] });
    await host.fake('deep-link', { open: ['pexalo://auth/desktop?code=abc'] });
    await host.fake('deep-link', { open: ['http://localhost:3118/agents'] });
    await waitFor(async () => (await path(main)) === '/agents', { message: 'the agents page' });
    // Two new entries, the meeting page and the agents page: no sign-in route between them.
    assert.equal(await entries(main), mainEntries + 2);
    assert.equal(await path(overlay), '/overlay');
    assert.equal(await entries(overlay), overlayEntries);

    // The addresses that opened the application are followed when the main window loads.
    await host.fake('deep-link', { current: ['pexalo://register', 'com.pexalo.desktop://memory?tab=graph'] });
    const second = await open('main');
    await waitFor(async () => (await path(second)) === '/memory?tab=graph', { message: 'the memory page' });
    assert.equal(await main.evaluate(() => location.pathname), '/agents');
    const asked = await host.calls({ command: 'plugin:deep-link|get_current' });
    assert.deepEqual([...new Set(asked.map((c) => c.window))], ['main']);
  });

  it('forwards console errors and warnings, uncaught errors and rejections in their line formats', async () => {
    const main = await open('main');
    await main.waitForSelector('[data-auth-view="login"]');
    await host.clearCalls();
    await main.evaluate(() => {
      class Foo {}
      console.error('a', 1, new Foo(), new TypeError('x'));
      console.warn('w', null, undefined, true, { token: 'secret' });
      console.info('info is not forwarded');
      console.log('log is not forwarded');
      setTimeout(() => {
        throw new RangeError('boom');
      });
      void Promise.reject(new Error('nope'));
      void Promise.reject('plain reason');
    });
    const lines = await waitFor(
      async () => {
        const calls = await host.calls({ command: 'log_from_webview' });
        return calls.length >= 5 && calls;
      },
      { message: 'five forwarded lines' },
    );
    await new Promise((resolve) => setTimeout(resolve, 200));
    const all = (await host.calls({ command: 'log_from_webview' })).map((c) => `${c.window} ${c.args.level} ${c.args.message}`);
    assert.equal(lines.length, 5);
    assert.deepEqual(all.sort(), [
      'main error Uncaught: RangeError: boom',
      'main error Unhandled rejection: Error: nope',
      'main error Unhandled rejection: plain reason',
      'main error a 1 [Foo] TypeError: x',
      'main warn w null undefined true [Object]',
    ]);
  });
});
