// The home page in Chromium against the stand-in: empty, then from the home fixture (two pages of
// meetings, a calendar, a brief, templates): the second page comes by its cursor as the list's end is
// scrolled into view, a row whose status changes refreshes the lists, a refused access change puts
// the row back, and an upload through the native open dialog posts the file and lists the new meeting.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { before, describe, test } from 'node:test';
import { STORED_USER, pageSuite, requirePrerequisites, standinControl, waitFor } from './harness.mjs';

requirePrerequisites();

const SCREENSHOT_DIR = process.env.PEXALO_SCREENSHOT_DIR ?? path.join(os.tmpdir(), 'pexalo-screenshots');

async function screenshot(page, name) {
  mkdirSync(SCREENSHOT_DIR, { recursive: true });
  const file = path.join(SCREENSHOT_DIR, `${name}.png`);
  await page.screenshot({ path: file });
  console.log(`screenshot: ${file}`);
}

describe('home page', () => {
  const rig = pageSuite({ standin: true, host: { signedIn: true } });
  const rows = (page) => page.locator('#meetings [data-meeting-id]');
  const requests = () => standinControl(rig.standin, '/__control/requests');

  async function openHome({ width = 1440 } = {}) {
    const page = await rig.open('main', { route: '/' });
    await page.setViewportSize({ width, height: 900 });
    await page.waitForSelector('.home-greeting');
    return page;
  }

  before(async () => {
    await standinControl(rig.standin, '/__control/user', {
      token: STORED_USER.token,
      name: 'Ada Lindqvist',
      email: 'ada@pexalo.example',
      feature_flags: { pre_meeting_brief: true, entity_pages: true },
    });
  });

  test('a new user sees the greeting, the calendar offer and an empty list', async () => {
    const page = await openHome();
    await page.locator('#meetings >> text=No meetings yet').waitFor();
    await page.locator('[data-provider="google"]').waitFor();
    assert.match(await page.locator('.home-greeting').textContent(), /, Ada$/);
    await screenshot(page, 'home-empty');
    await page.click('[data-upload-open]');
    await page.waitForSelector('[data-audio-upload]');
    await screenshot(page, 'home-upload-dialog');
  });

  test('scrolling to the end of the list loads the second page through the cursor', async () => {
    await standinControl(rig.standin, '/__control/fixtures', { name: 'home' });
    const page = await openHome();
    await waitFor(async () => (await rows(page).count()) === 20, { message: 'the first page of 20 meetings' });
    await page.locator('[data-event-id]').first().waitFor();
    await screenshot(page, 'home-full');
    await page.locator('[data-testid="meetings-list-more"]').scrollIntoViewIfNeeded();
    await waitFor(async () => (await rows(page).count()) === 24, { message: 'the second page appended' });
    const pages = (await requests()).filter((r) => r.method === 'GET' && r.path.startsWith('/api/meetings/?'));
    const cursors = pages.map((r) => new URL(r.path, 'http://x').searchParams.get('cursor')).filter(Boolean);
    assert.equal(cursors.length, 1);
    assert.equal(await page.locator('[data-testid="meetings-list-more"]').count(), 0);
  });

  test('a row whose status changes refreshes the lists', async () => {
    const added = await standinControl(rig.standin, '/__control/meeting', { title: 'Fresh recording', meeting_status: 'pending' });
    const page = await openHome();
    const row = page.locator(`#meetings [data-meeting-id="${added.id}"]`);
    await row.locator('text=In progress').waitFor();
    const listReads = async () => (await requests()).filter((r) => r.method === 'GET' && r.path.startsWith('/api/meetings/?')).length;
    const before = await listReads();
    // The recording ends: the service processes it for 5 s, then it is done.
    const ended = await fetch(`${rig.standin.apiUrl}/api/meetings/${added.id}/process-audio/`, {
      method: 'PATCH',
      headers: { Authorization: `Token ${STORED_USER.token}` },
    });
    assert.equal(ended.status, 200);
    await row.locator('.meetings-list-duration').waitFor({ timeout: 30000 });
    assert.equal(await row.locator('.badge').count(), 0);
    assert.ok((await listReads()) > before, 'the lists were read again after the status changed');
    assert.ok((await requests()).some((r) => r.path === `/api/meetings/${added.id}/status/`));
    await page.locator(`.app-sidebar >> text=Fresh recording`).waitFor();
  });

  test('a refused access change puts the row back', async () => {
    const page = await openHome();
    const row = rows(page).first();
    const trigger = row.locator('[data-option-menu]');
    await trigger.waitFor();
    const before = await trigger.getAttribute('data-option-menu');
    await standinControl(rig.standin, '/__control/script', {
      method: 'PATCH',
      path_contains: '/share/',
      responses: [{ status: 500, body: { detail: 'sharing is down' } }],
    });
    await trigger.click();
    await page.click('[role="menuitemradio"][data-option="organization_edit"]');
    await page.locator('[data-toast-type="error"]').waitFor();
    await waitFor(async () => (await trigger.getAttribute('data-option-menu')) === before, { message: 'the row restored' });
    assert.ok((await requests()).some((r) => r.method === 'PATCH' && r.path.endsWith('/share/') && r.status === 500));
  });

  test('an upload reads the picked file through the shell, posts it, and the new meeting appears', async () => {
    const dir = mkdtempSync(path.join(os.tmpdir(), 'pexalo-upload-'));
    const picked = path.join(dir, 'Board meeting.MP3');
    writeFileSync(picked, Buffer.from('ID3 not really audio, but bytes all the same'));
    try {
      const page = await openHome();
      await rows(page).first().waitFor();
      await rig.host.fake('dialog', { clear: true, answer: { paths: [picked] } });
      await page.click('[data-upload-open]');
      await page.click('[data-upload-pick]');
      await page.locator('[data-upload-file] >> text=Board meeting.MP3').waitFor();
      const shown = (await rig.host.fake('dialog')).shown;
      assert.deepEqual(shown.at(-1).filters, [{ name: 'Audio Files', extensions: ['mp3', 'wav', 'm4a', 'aac', 'ogg', 'webm', 'flac'] }]);
      await screenshot(page, 'home-upload-picked');
      await page.click('[data-upload-submit]');
      await page.waitForSelector('[data-audio-upload]', { state: 'detached' });
      await rows(page).first().locator('text=Board meeting').waitFor();
      assert.ok((await requests()).some((r) => r.method === 'POST' && r.path === '/api/meetings/upload-audio/' && r.status === 201));
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  test('the dialogs and the chat column, as the user sees them', async () => {
    const page = await openHome();
    await page.locator('[data-event-id]').first().waitFor();
    await page.click('[aria-label="More options"]');
    await page.click('[role="menuitem"] >> text=Invite Pexalo to a meeting');
    await page.locator('[data-invite-template] >> option >> text=Client call').waitFor({ state: 'attached' });
    await page.fill('[data-invite-url]', 'https://zoom.example/j/42');
    await screenshot(page, 'home-invite-dialog');
    await page.keyboard.press('Escape');
    await page.click('[aria-label="More options"]');
    await page.click('[role="menuitem"] >> text=Calendar settings');
    await page.waitForSelector('[data-auto-join]:not([disabled])');
    await screenshot(page, 'home-calendar-settings');
    await page.keyboard.press('Escape');
    await page.click('[data-event-id="ev-1"] >> text=Brief');
    await page.locator('[data-brief] >> text=Grace Holloway').first().waitFor();
    await screenshot(page, 'home-brief');
    await page.keyboard.press('Escape');
    await page.click('.home-intro [aria-label="Dismiss"]');
    await page.locator('.home-chat').waitFor();
    await screenshot(page, 'home-chat');
  });
});
