// The desktop sign-in in Chromium: the main window on the test host (the real sign-in commands
// against the stand-in service) and the web application's approval page in a second, plain browser
// page served by the stand-in's web host.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { after, afterEach, before, beforeEach, describe, it } from 'node:test';
import {
  browserContextOnStandin,
  launchBrowser,
  Windows,
  requirePrerequisites,
  startStandin,
  startTestHost,
  waitFor,
  waitForRoot,
} from './harness.mjs';

requirePrerequisites();

/** Answers of the commands of other issues that the page root calls; the sign-in commands stay real. */
const OTHER_COMMANDS = {
  check_min_version: { result: { supported: true, min_version: '1.0.0' } },
  is_recording: { result: false },
  is_paused: { result: false },
  check_microphone_permission: { result: true },
  check_screen_capture_permission: { result: true },
  start_mic_monitoring_after_permissions: { result: null },
  update_overlay_visibility: { result: null },
};

describe('desktop sign-in', () => {
  let standin;
  let host;
  let browser;
  let windows;
  const browserContexts = [];

  const signedIn = () => host.ipc('is_authenticated');
  const flag = async () => (await host.fake('auth-state')).authenticated;
  const opened = async () => (await host.fake('url-opener')).opened;
  const calls = (command) => host.calls({ window: 'main', command });
  const logText = () => {
    try {
      return readFileSync(path.join(host.dataDir, 'logs', 'pexalo.log'), 'utf8');
    } catch {
      return '';
    }
  };

  const openMain = async () => {
    const page = await windows.open('main');
    await waitForRoot(page, 'main');
    return page;
  };

  /**
   * A plain browser signed in to the web application as the user with `token`: the token is where the web
   * application keeps it, and the build's API address is served by the stand-in.
   */
  const openSignedInBrowser = async (url, token) => {
    const context = await browserContextOnStandin(browser, standin, { token });
    browserContexts.push(context);
    const page = await context.newPage();
    const consoleLines = [];
    page.on('console', (message) => consoleLines.push(`${message.type()}: ${message.text()}`));
    await page.goto(url);
    return Object.assign(page, { consoleLines });
  };

  const approvals = async () => {
    const log = await (await fetch(`${standin.apiUrl}/__control/requests`)).json();
    return log.filter((r) => r.path === '/api/auth/desktop-approve/');
  };

  before(async () => {
    standin = await startStandin();
    host = await startTestHost({ apiBase: standin.apiUrl, webBase: standin.webUrl });
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    await host?.stop();
    await standin?.stop();
  });

  beforeEach(async () => {
    windows = new Windows(browser, host);
    await host.standIns(OTHER_COMMANDS);
    await host.ipc('clear_auth');
    await host.fake('url-opener', { clear: true });
    await host.clearCalls();
  });

  afterEach(async () => {
    await windows.close();
    for (const context of browserContexts.splice(0)) await context.close();
  });

  it('a start without a stored sign-in shows the sign-in screen', async () => {
    const main = await openMain();
    await main.waitForSelector('[data-auth-view="login"]');
    assert.equal(await main.textContent('[data-auth-view="login"] h1'), 'Sign in to your account');
    assert.equal((await calls('is_authenticated')).length, 1);
    assert.equal((await calls('get_stored_auth')).length, 0);
    assert.equal((await calls('handle_login_completion')).length, 0);
    assert.equal(await flag(), false);
  });

  it('signs in through the browser approval, then starts signed in, and signs out', async () => {
    const { token: browserToken, user } = await (
      await fetch(`${standin.apiUrl}/__control/user`, { method: 'POST', body: '{}', headers: { 'Content-Type': 'application/json' } })
    ).json();

    // The desktop side: one press starts the request and opens the browser once.
    const main = await openMain();
    await main.waitForSelector('[data-auth-view="login"] button');
    await main.click('[data-auth-view="login"] button');
    const [address] = await waitFor(async () => {
      const urls = await opened();
      return urls.length > 0 && urls;
    }, { message: 'the approval page to be opened' });
    assert.equal((await opened()).length, 1);
    assert.equal((await calls('request_desktop_auth')).length, 1);
    const approval = new URL(address);
    assert.equal(approval.origin, standin.webUrl);
    assert.equal(approval.pathname, '/auth/desktop');
    const code = approval.searchParams.get('code');
    assert.ok(code);
    await main.waitForSelector('[data-auth-view="waiting"]');
    assert.equal(await signedIn(), false);

    // The log names the address without its query; the desktop token never reaches it.
    const line = await waitFor(() => logText().split('\n').find((l) => l.includes('Opening browser with URL: ')), {
      message: 'the open_browser log line',
    });
    assert.ok(line.endsWith(`Opening browser with URL: ${standin.webUrl}/auth/desktop`), line);
    assert.ok(!logText().includes(code));

    // The browser: the recorded address in a plain page of a signed-in browser asks before it approves.
    const page = await openSignedInBrowser(address, browserToken);
    await page.waitForSelector('[data-auth-view="confirm"]');
    assert.ok((await page.textContent('[data-auth-view="confirm"]')).includes(user.email));
    await page.waitForTimeout(2500); // a desktop poll passes: still pending
    assert.deepEqual(await approvals(), []);
    assert.equal(await signedIn(), false);
    await main.waitForSelector('[data-auth-view="waiting"]');

    await page.click('[data-action="approve"]');
    await page.waitForSelector('[data-auth-view="success"]');
    assert.deepEqual((await approvals()).map((r) => r.status), [200]);

    // The desktop poll completes once: the window is signed in and the guarded home page shows.
    await main.waitForSelector('.home-page', { timeout: 10000 });
    assert.equal(await signedIn(), true);
    assert.deepEqual(await host.ipc('get_stored_auth'), [browserToken, user]);
    // The page reports the completion after it has drawn the home page.
    await waitFor(flag, { message: 'the signed-in flag' });
    await main.waitForTimeout(4500); // two more poll periods: the poll has stopped
    const statusCalls = await calls('check_auth_status');
    assert.equal((await calls('handle_login_completion')).length, 1);
    await main.waitForTimeout(2500);
    assert.equal((await calls('check_auth_status')).length, statusCalls.length);
    assert.ok(!logText().includes(browserToken));

    // A new start of the window finds the stored sign-in.
    const completions = () => logText().split('Login completion handled').length - 1;
    const completedBefore = completions();
    await host.clearCalls();
    const again = await openMain();
    await again.waitForSelector('.home-page');
    const order = (await host.calls({ window: 'main' }))
      .map((c) => c.command)
      .filter((c) => ['is_authenticated', 'get_stored_auth', 'handle_login_completion'].includes(c));
    assert.deepEqual(order, ['is_authenticated', 'get_stored_auth', 'handle_login_completion']);
    // The page draws the home page before its completion call has been handled; a sign-out that
    // overtook that call would be undone by it, so the sign-out waits for it to be handled.
    await waitFor(() => completions() === completedBefore + 1, { message: 'the login completion to be handled' });

    // Signing out clears the in-memory flag and keeps the record until clear_auth deletes it.
    assert.equal(await host.ipc('handle_logout'), null);
    assert.equal(await flag(), false);
    assert.equal(await signedIn(), true);
    assert.deepEqual(await host.ipc('get_stored_auth'), [browserToken, user]);
    assert.equal(await host.ipc('clear_auth'), null);
    assert.equal(await signedIn(), false);
    assert.equal(await host.ipc('get_stored_auth'), null);
  });

  it('cancelling the wait deletes the pending request, so a late approval signs nobody in', async () => {
    const { token: browserToken } = await (
      await fetch(`${standin.apiUrl}/__control/user`, { method: 'POST', body: '{}', headers: { 'Content-Type': 'application/json' } })
    ).json();
    const main = await openMain();
    await main.click('[data-auth-view="login"] button');
    const [address] = await waitFor(async () => {
      const urls = await opened();
      return urls.length > 0 && urls;
    }, { message: 'the approval page to be opened' });
    await main.waitForSelector('[data-auth-view="waiting"]');
    await main.click('[data-auth-view="waiting"] button');
    await main.waitForSelector('[data-auth-view="login"]');
    await host.clearCalls();

    const page = await openSignedInBrowser(address, browserToken);
    await page.click('[data-action="approve"]');
    await page.waitForSelector('[data-auth-view="success"]');
    await main.waitForTimeout(4500);
    assert.equal(await signedIn(), false);
    assert.equal((await calls('check_auth_status')).length, 0);
    assert.equal(await main.locator('[data-auth-view="login"]').count(), 1);
  });
});
