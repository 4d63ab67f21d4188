// The main window's frame in Chromium against the stand-in: a signed-in window draws the whole layout
// from the service's answers, nothing leaves for a host other than the test host and the stand-in, and
// the error-report address given to the host at run time reaches the native side once per page load.
// The settings page reads and changes the real native settings and the interface language.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { before, describe, test } from 'node:test';
import { STORED_USER, pageSuite, requirePrerequisites, standinControl, waitFor } from './harness.mjs';

requirePrerequisites();

// A loopback address on the discard port: a report sent there never leaves the machine.
const DSN = 'http://0123456789abcdef0123456789abcdef@127.0.0.1:9/42';
const SCREENSHOT_DIR = process.env.PEXALO_SCREENSHOT_DIR ?? path.join(os.tmpdir(), 'pexalo-screenshots');

describe('main window frame', () => {
  const rig = pageSuite({ standin: true, host: { signedIn: true, errorReportDsn: DSN } });

  before(async () => {
    await standinControl(rig.standin, '/__control/user', {
      token: STORED_USER.token,
      name: 'Ada Lindqvist',
      email: 'ada@pexalo.example',
      feature_flags: { open_loops: true },
    });
    await standinControl(rig.standin, '/__control/fixtures', { name: 'workspace' });
  });

  test('a signed-in window draws the full layout from the stand-in and talks to no other host', async () => {
    const page = await rig.open('main', { route: '/' });
    const hosts = new Set();
    page.on('request', (request) => hosts.add(new URL(request.url()).origin));
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.waitForSelector('[data-app-layout]');
    await waitFor(async () => (await page.locator('.account-name').textContent()) === 'Ada Lindqvist', { message: 'the user' });
    await page.waitForSelector('.sidebar-meeting[data-meeting-id] >> nth=4');
    await page.waitForSelector('[data-teamspace-id] >> nth=2');

    assert.deepEqual(await page.locator('[data-sidebar-entry]').evaluateAll((els) => els.map((e) => e.getAttribute('data-sidebar-entry'))), [
      'home',
      'ask_pexalo',
      'memory',
      'templates',
      'agents',
      'help_center',
      'contact_support',
    ]);
    assert.deepEqual(await page.locator('.sidebar-meeting[data-meeting-id]').allTextContents(), [
      'Weekly sync',
      'Untitled meeting',
      'Customer call – Northwind',
      'Design review: onboarding flow',
      'Quarterly planning with finance',
    ]);
    assert.deepEqual(await page.locator('[data-teamspace-id]').allTextContents(), ['Product', 'Customer Success', 'Engineering']);
    assert.equal(await page.title(), 'Pexalo');

    mkdirSync(SCREENSHOT_DIR, { recursive: true });
    const shot = path.join(SCREENSHOT_DIR, 'main-window.png');
    await page.screenshot({ path: shot });
    console.log(`screenshot: ${shot}`);

    await page.locator('[data-sidebar-entry="agents"]').click();
    await page.waitForSelector('[data-sidebar-entry="agents"][aria-current="page"]');
    await page.locator('[data-account-menu-trigger]').click();
    await page.waitForSelector('[data-menu-entry="sign_out"]');
    await page.screenshot({ path: path.join(SCREENSHOT_DIR, 'main-window-account-menu.png') });
    await page.keyboard.press('Escape');

    const allowed = new Set([rig.host.url, new URL(rig.standin.apiUrl).origin]);
    assert.deepEqual([...hosts].filter((origin) => !allowed.has(origin)), []);
  });

  test('hands the error-report address to the native side once per page load, and the user after each load', async () => {
    const page = await rig.open('main', { route: '/' });
    await waitFor(async () => (await page.locator('.account-name').textContent()) === 'Ada Lindqvist', { message: 'the user' });
    await page.reload();
    await page.waitForSelector('[data-app-layout]');
    await waitFor(async () => (await rig.host.calls({ command: 'set_user_context' })).length >= 2, { message: 'two user hand-overs' });
    const starts = await rig.host.calls({ window: 'main', command: 'init_sentry_with_dsn' });
    assert.deepEqual(
      starts.map((c) => c.args),
      [
        { dsn: DSN, environment: 'production', release: 'dev', buildTarget: 'desktop' },
        { dsn: DSN, environment: 'production', release: 'dev', buildTarget: 'desktop' },
      ],
    );
    const users = await rig.host.calls({ window: 'main', command: 'set_user_context' });
    const me = await (await fetch(`${rig.standin.apiUrl}/api/users/me/`, { headers: { Authorization: `Token ${STORED_USER.token}` } })).json();
    assert.deepEqual(users[0].args, { userId: me.id, username: 'Ada Lindqvist', email: 'ada@pexalo.example' });
  });

  test('the settings page shows and changes the native desktop settings and the language', async () => {
    // The test host has no launch at login: its two commands are scripted; the others are the real ones.
    let autoStart = false;
    await rig.host.standIns({ is_auto_start_enabled: { result: autoStart }, enable_auto_start: { result: null } });
    const page = await rig.open('main', { route: '/settings?tab=app' });
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.waitForSelector('[data-settings-section="desktop"] [role="switch"]#auto-start:not([disabled])');
    const checked = async (id) => (await page.getAttribute(`[role="switch"]#${id}`, 'aria-checked')) === 'true';
    const native = {
      'auto-start': async () => autoStart,
      'show-indicator': () => rig.host.ipc('get_overlay_enabled'),
      'auto-detect': () => rig.host.ipc('is_mic_monitoring_active'),
    };
    for (const [id, read] of Object.entries(native)) assert.equal(await checked(id), await read(), id);
    // Against the stand-in on this machine the notification test is offered.
    await page.waitForSelector('[data-settings-row="test-notification"]');
    mkdirSync(SCREENSHOT_DIR, { recursive: true });
    await page.screenshot({ path: path.join(SCREENSHOT_DIR, 'settings.png') });

    await page.click('[role="switch"]#auto-start');
    await waitFor(async () => await checked('auto-start'), { message: 'start at login on' });
    assert.deepEqual((await rig.host.calls({ command: 'enable_auto_start' })).map((c) => c.args), [{}]);
    autoStart = true;
    for (const id of ['show-indicator', 'auto-detect', 'show-indicator', 'auto-detect']) {
      const before = await native[id]();
      await page.click(`[role="switch"]#${id}`);
      await waitFor(async () => (await checked(id)) === !before, { message: `${id} switched` });
      assert.equal(await native[id](), !before, id);
    }

    await page.click('[aria-label="Select language"]');
    await page.click('[data-option="da"]');
    await waitFor(async () => (await page.getAttribute('html', 'lang')) === 'da', { message: 'Danish' });
    assert.equal(await rig.host.ipc('get_user_locale'), 'da');
    await page.click('[aria-label="Vælg sprog"]');
    await page.click('[data-option="en"]');
    await waitFor(async () => (await page.getAttribute('html', 'lang')) === 'en', { message: 'English again' });
  });
});
