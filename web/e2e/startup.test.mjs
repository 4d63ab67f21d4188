// The page root in Chromium against the real core on the test host: every window mounts it, the
// start-up calls go out in order, the pages keep working without the commands of later issues, the
// recording state is polled every 2 s, and the version gate waits at most 7 s.
import assert from 'node:assert/strict';
import { beforeEach, describe, it } from 'node:test';
import { WINDOW_LABELS, pageSuite, pauseClock, requirePrerequisites, startedCalls, waitFor, waitForRoot } from './harness.mjs';

requirePrerequisites();

/** Answers of the commands a signed-in start needs, standing in for commands built by later issues. */
const SIGNED_IN = {
  check_min_version: { result: { supported: true, min_version: '1.0.0' } },
  is_recording: { result: false },
  is_paused: { result: false },
  is_authenticated: { result: true },
  get_stored_auth: { result: ['token-e2e', { id: 1 }] },
  handle_login_completion: { result: null },
  check_microphone_permission: { result: true },
  check_screen_capture_permission: { result: true },
  start_mic_monitoring_after_permissions: { result: null },
  update_overlay_visibility: { result: null },
};

/** The commands of later issues that the root calls, answered as an unregistered command answers. */
const LATER_COMMANDS = [
  'check_min_version',
  'is_recording',
  'is_paused',
  'is_authenticated',
  'get_stored_auth',
  'handle_login_completion',
  'check_microphone_permission',
  'check_screen_capture_permission',
  'start_mic_monitoring_after_permissions',
  'update_overlay_visibility',
];
const UNREGISTERED = Object.fromEntries(LATER_COMMANDS.map((c) => [c, { error: `Command ${c} not found` }]));

/** The overlay page's recording indicator. */
const OVERLAY = '[data-testid="overlay-box"]';

/** True when `items` holds `sequence` in this order (not necessarily adjacent). */
function inOrder(items, sequence) {
  let at = 0;
  for (const item of items) if (item === sequence[at]) at += 1;
  return at === sequence.length;
}

describe('page root on the test host', () => {
  const rig = pageSuite({ standin: true });
  const open = (label, options) => rig.open(label, options);
  let standin;
  let host;
  let pages;

  beforeEach(() => {
    ({ standin, host, pages } = rig);
  });

  it('mounts the root in every window, and keeps working without the commands of later issues', async () => {
    await host.standIns(UNREGISTERED);
    for (const label of WINDOW_LABELS) await open(label);
    for (const [i, label] of WINDOW_LABELS.entries()) {
      const page = pages[i];
      await waitForRoot(page, label);
      assert.equal(await page.getAttribute('html', 'data-window'), label);
      assert.equal(await page.getAttribute('html', 'data-desktop'), '');
      assert.equal(await page.getAttribute('html', 'lang'), 'en');
      if (label === 'main') {
        // Not signed in: the guarded home route shows the sign-in view.
        await page.waitForSelector('[data-auth-view="login"]');
      } else if (label === 'notification') {
        // Nothing is drawn until the panel hands the page a notification.
        await page.waitForSelector('.notification-root[data-notification-window]', { state: 'attached' });
      } else if (label === 'overlay') {
        await page.waitForSelector(OVERLAY);
      } else {
        await page.waitForSelector('[data-ask-pexalo-panel] .ask-bubble');
      }
    }
    // Two poll rounds later every page still stands, with no failure drawn.
    const overlay = pages[1];
    await waitFor(async () => (await host.calls({ window: 'overlay', command: 'is_paused' })).length >= 2, {
      message: 'two polls of the overlay',
      timeout: 8000,
    });
    for (const page of pages) {
      assert.equal(await page.locator('[role="alert"]').count(), 0);
      assert.deepEqual(page.consoleLines.filter((l) => l.startsWith('pageerror')), []);
    }
    assert.equal(await overlay.locator(OVERLAY).count(), 1);
    // Failures of the unregistered commands reached the native log through the console forwarder.
    const forwarded = (await host.calls({ command: 'log_from_webview' })).map((c) => c.args.message);
    assert.ok(forwarded.includes('[ForceUpdate] Version check failed: Command check_min_version not found'), forwarded.join('\n'));
    assert.ok(forwarded.includes('Failed to check recording state: Command is_recording not found'), forwarded.join('\n'));
    assert.ok(forwarded.some((m) => m.startsWith('Failed to check auth status: Command is_authenticated not found')));
  });

  it('starts the native calls in order', async () => {
    await host.standIns(SIGNED_IN);
    const main = await open('main');
    const overlay = await open('overlay');
    await main.waitForSelector('.home-page h1');
    await waitFor(async () => (await startedCalls(main)).includes('start_mic_monitoring_after_permissions'), {
      message: 'the main window to start meeting detection',
    });
    await waitFor(async () => (await startedCalls(overlay)).includes('start_mic_monitoring_after_permissions'), {
      message: 'the overlay to start meeting detection',
    });
    const mainCalls = (await startedCalls(main)).filter((c) => c !== 'log_from_webview');
    assert.deepEqual(mainCalls.slice(0, 5), [
      'get_effective_locale',
      'check_min_version',
      'is_recording',
      'get_color_theme',
      'plugin:deep-link|get_current',
    ]);
    for (const sequence of [
      ['get_color_theme', 'set_color_theme'],
      ['check_min_version', 'is_authenticated', 'get_stored_auth', 'handle_login_completion'],
      ['is_authenticated', 'is_paused', 'check_microphone_permission', 'check_screen_capture_permission'],
      ['check_screen_capture_permission', 'start_mic_monitoring_after_permissions'],
    ]) {
      assert.ok(inOrder(mainCalls, sequence), `${sequence.join(' → ')} in ${mainCalls.join(', ')}`);
    }
    assert.equal(mainCalls.filter((c) => c === 'get_effective_locale').length, 1);
    assert.equal(mainCalls.filter((c) => c === 'check_min_version').length, 1);

    // The auxiliary windows run the same start-up without deep links.
    const overlayCalls = (await startedCalls(overlay)).filter((c) => c !== 'log_from_webview');
    assert.deepEqual(overlayCalls.slice(0, 4), ['get_effective_locale', 'check_min_version', 'is_recording', 'get_color_theme']);
    assert.equal(overlayCalls.includes('plugin:deep-link|get_current'), false);
    assert.ok(inOrder(overlayCalls, ['is_authenticated', 'get_stored_auth', 'handle_login_completion']));
    // Every call reached the core as its own window.
    const logged = await host.calls({ command: 'handle_login_completion' });
    assert.deepEqual(logged.map((c) => c.window).sort(), ['main', 'overlay']);
  });

  it('polls the recording state every 2000 ms', async () => {
    await host.standIns({ is_recording: { result: false }, is_paused: { result: false } });
    const overlay = await open('overlay', { clock: { time: Date.UTC(2026, 0, 5, 9, 0, 0) } });
    await overlay.waitForSelector(OVERLAY);
    await waitFor(async () => (await host.calls({ window: 'overlay', command: 'is_paused' })).length >= 1, {
      message: 'the first check',
    });
    await pauseClock(overlay);
    await new Promise((resolve) => setTimeout(resolve, 300));
    await host.clearCalls();
    const count = async (command) => (await host.calls({ window: 'overlay', command })).length;
    // Every 2000 ms of page time holds exactly one check, whatever the phase of the timer.
    for (let round = 1; round <= 3; round++) {
      await overlay.clock.runFor(2000);
      // The two questions of one check go out together and may arrive in either order.
      await waitFor(async () => (await count('is_paused')) >= round && (await count('is_recording')) >= round, {
        message: `check ${round}`,
      });
      await new Promise((resolve) => setTimeout(resolve, 150));
      assert.equal(await count('is_paused'), round);
      assert.equal(await count('is_recording'), round);
    }
  });

  it('draws a window whose version check never answers after 7000 ms, as if no update were required', async () => {
    await host.standIns({ check_min_version: { result: { supported: true }, delay_ms: 600000 } });
    const start = Date.UTC(2026, 0, 5, 9, 0, 0);
    // The page's time stands still from before it loads, so the check starts at a known page time
    // however long the page takes to start.
    const overlay = await open('overlay', { clock: { time: start, paused: true } });
    await waitForRoot(overlay, 'overlay');
    await waitFor(async () => (await host.calls({ window: 'overlay', command: 'check_min_version' })).length === 1, {
      message: 'the version check',
    });
    assert.equal((await overlay.evaluate(() => Date.now())) - start, 1000);
    // At 6900 ms of page time the check has run less than 7000 ms: the spinner stays.
    await overlay.clock.runFor(6900);
    await new Promise((resolve) => setTimeout(resolve, 200));
    assert.equal(await overlay.locator('.pexalo-spinner').count(), 1);
    assert.equal(await overlay.locator(OVERLAY).count(), 0);
    // 200 ms later it has run more than 7000 ms.
    await overlay.clock.runFor(200);
    // From here on page time flows again (drawing the lazily loaded page waits on timers).
    await overlay.clock.resume();
    await overlay.waitForSelector(OVERLAY);
    assert.equal(await overlay.locator('.pexalo-spinner').count(), 0);
    const forwarded = (await host.calls({ window: 'overlay', command: 'log_from_webview' })).map((c) => c.args.message);
    assert.ok(forwarded.includes('[ForceUpdate] Version check failed: Error: Version check timed out'), forwarded.join('\n'));
  });

  it('lets the pages reach the API address the host was given, and no other', async () => {
    assert.equal(await host.ipc('get_current_api_url'), standin.apiUrl);
    const overlay = await open('overlay');
    await overlay.waitForSelector(OVERLAY);
    const reach = (url) =>
      overlay.evaluate(async (target) => {
        const violations = [];
        const onViolation = (event) => violations.push(event.violatedDirective);
        document.addEventListener('securitypolicyviolation', onViolation);
        try {
          const status = await fetch(target).then(
            (r) => r.status,
            () => 'refused',
          );
          await new Promise((resolve) => setTimeout(resolve, 50));
          return { status, violations };
        } finally {
          document.removeEventListener('securitypolicyviolation', onViolation);
        }
      }, url);
    const path = '/api/version/check/?platform=desktop&version=1.0.0';
    assert.deepEqual(await reach(standin.apiUrl + path), { status: 200, violations: [] });
    // The same service under another origin is not in connect-src.
    const elsewhere = standin.apiUrl.replace('127.0.0.1', 'localhost');
    assert.deepEqual(await reach(elsewhere + path), { status: 'refused', violations: ['connect-src'] });
  });

  it('shows the root error panel for pexalo-test-error=render and logs the boundary line natively', async () => {
    const main = await open('main', { route: '/?pexalo-test-error=render' });
    await main.waitForSelector('[role="alert"]');
    assert.match(await main.textContent('[role="alert"]'), /Something went wrong/);
    const line = await waitFor(
      async () =>
        (await host.calls({ window: 'main', command: 'log_from_webview' })).find((c) =>
          c.args.message.startsWith('RootErrorBoundary caught:'),
        ),
      { message: 'the boundary line' },
    );
    assert.deepEqual(line.args, {
      level: 'error',
      message: 'RootErrorBoundary caught: Error: Test error trigger: pexalo-test-error=render',
    });
  });
});
