// The same pages in a plain browser, served by the stand-in's web host from web/dist: without the
// shell's object every native step is skipped.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { BUILD_API_ORIGIN, launchBrowser, openBrowserPage, requirePrerequisites, startStandin } from './harness.mjs';

requirePrerequisites({ host: false });

describe('pages in a plain browser', () => {
  let standin;
  let browser;
  before(async () => {
    standin = await startStandin();
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await standin?.stop();
  });

  it('draws every window page without a single native call', async () => {
    // The last column: the requests a page makes outside the stand-in's web address (the shared
    // page reads the meeting from the build's API address).
    for (const [route, selector, text, outside = []] of [
      ['/', '[data-account-view="login"]', null],
      ['/overlay', '[data-testid="overlay-box"]', null],
      // The notification page draws nothing until the panel hands it a notification.
      ['/notification', '.notification-root[data-notification-window]', null],
      ['/ask-pexalo-panel', '[data-ask-pexalo-panel] .ask-bubble', null],
      ['/shared?id=3', '[data-shared-page]', null, [`${BUILD_API_ORIGIN}/api/meetings/3/shared/`]],
    ]) {
      const page = await openBrowserPage(browser, standin.webUrl, route);
      try {
        await page.waitForSelector(selector, { state: 'attached' });
        if (text !== null) assert.equal(await page.textContent(selector), text, route);
        assert.equal(await page.getAttribute('html', 'data-window'), 'browser', route);
        assert.equal(await page.getAttribute('html', 'data-desktop'), null, route);
        // Console output stays in the page: there is no forwarder to send it anywhere.
        await page.evaluate(() => console.error('stays in the page'));
        await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 300)));
        const native = page.requests.filter((url) => /\/ipc\/|\/events\?/.test(url));
        assert.deepEqual(native, [], route);
        const elsewhere = page.requests.filter((url) => !url.startsWith(standin.webUrl));
        assert.deepEqual([...new Set(elsewhere)], outside, route);
        assert.equal(await page.locator('[role="alert"]').count(), 0, route);
      } finally {
        await page.close();
      }
    }
  });
});
