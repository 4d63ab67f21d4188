// The meeting page and the shared meeting page in Chromium against the stand-in, from its
// `meeting-detail` fixture: the summary, transcript, notes and agents tabs drawn with the fixture's
// data, the recording played from a transcript time, the transcript written to the path picked in the
// save dialog, a note edit saved to the service, and the shared view signed out and signed in (an
// outsider stays on it, the owner is sent on to the meeting page).
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { STORED_USER, pageSuite, requirePrerequisites, screenshot, standinControl, waitFor } from './harness.mjs';

requirePrerequisites();

describe('meeting page and shared meeting page', () => {
  // Playback starts from a click, as in the product; the flag spares the test an audio device.
  const rig = pageSuite({ standin: true, host: { signedIn: true }, browserArgs: ['--autoplay-policy=no-user-gesture-required'] });
  let own;
  let others;
  let folder;

  before(async () => {
    folder = mkdtempSync(path.join(os.tmpdir(), 'pexalo-transcript-'));
    // Another user's meeting, shared by link, then the signed-in user's own copy of the fixture.
    await standinControl(rig.standin, '/__control/user', { email: 'grace@pexalo.example', name: 'Grace Holloway' });
    others = (await standinControl(rig.standin, '/__control/fixtures', { name: 'meeting-detail' })).meetings[0].id;
    await standinControl(rig.standin, '/__control/user', {
      token: STORED_USER.token,
      name: 'Ada Lindqvist',
      email: 'ada@pexalo.example',
      feature_flags: { entity_pages: true, memory_diff: true },
    });
    own = (await standinControl(rig.standin, '/__control/fixtures', { name: 'meeting-detail' })).meetings[0].id;
  });

  after(() => rmSync(folder, { recursive: true, force: true }));

  const requests = () => standinControl(rig.standin, '/__control/requests');
  const openMeeting = async (query = '') => {
    const page = await rig.open('main', { route: `/meetings/detail?id=${own}${query}` });
    await page.setViewportSize({ width: 1400, height: 900 });
    await page.waitForSelector(`[data-meeting-page="${own}"]`);
    return page;
  };

  test('the summary with its time stamps, entity links and memory changes; a time stamp plays the recording there', async () => {
    const page = await openMeeting();
    assert.equal(await page.title(), 'Pexalo - Meeting');
    assert.equal(await page.locator('[data-meeting-title] h1').textContent(), 'Customer call – Northwind');
    await page.waitForSelector('[data-summary] [data-time-stamp="1:05"] >> nth=0');
    await page.waitForSelector('[data-summary] a[href*="/entities/detail?id=e-northwind"]');
    await page.waitForSelector('[data-memory-diff] [data-diff-item="contradiction"]');
    await page.waitForSelector('[data-agents-dot="needs_approval"]');
    await screenshot(page, 'meeting-summary');

    await page.locator('[data-summary] [data-time-stamp="1:24"]').first().click();
    await page.waitForSelector('[data-tab="transcript"][aria-selected="true"]');
    await page.waitForSelector('[data-segment="1:24"][data-tinted]');
    assert.match(page.url(), /[?&]tab=transcript(&|$)/);

    await page.waitForSelector('[data-play-toggle="play"]:not([disabled])');
    await page.locator('[data-seek="1:05"]').click();
    await page.waitForSelector('[data-play-toggle="pause"]');
    const position = await waitFor(
      async () => {
        const t = await page.locator('[data-meeting-audio]').evaluate((audio) => (audio.paused ? 0 : audio.currentTime));
        return t > 65 ? t : 0;
      },
      { message: 'playback past 1:05' },
    );
    assert.ok(position < 90, `played from 1:05, now at ${position}`);
    await page.waitForSelector('[data-segment="1:05"][data-active]');
    await screenshot(page, 'meeting-transcript');
    await page.locator('[data-play-toggle="pause"]').click();
    const audioRequests = (await requests()).filter((r) => r.path.includes(`/api/meetings/${own}/audio/`));
    assert.ok(audioRequests.length > 0 && audioRequests.every((r) => r.status === 200 || r.status === 206));
  });

  test('the transcript is written to the path picked in the save dialog', async () => {
    const picked = path.join(folder, 'northwind.txt');
    await rig.host.fake('dialog', { clear: true, answer: { paths: [picked] } });
    const page = await openMeeting();
    await page.locator('[data-more-options]').click();
    await page.locator('[data-download-transcript]').click();
    await page.waitForSelector('[data-toast-type="success"]');
    const shown = (await rig.host.fake('dialog')).shown.at(-1);
    assert.equal(shown.kind, 'save');
    assert.equal(shown.default_path, 'Customer call – Northwind.txt');
    assert.deepEqual(shown.filters, [{ name: 'Text Files', extensions: ['txt'] }]);
    const text = readFileSync(picked, 'utf8').split('\n');
    assert.equal(text[0], 'Transcript captured by Pexalo');
    assert.equal(text[5], 'Participants: Ada Lindqvist, Henrik Berg');
    assert.equal(text[7], 'Transcript:');
    assert.equal(text[8], '[0:05] Ada Lindqvist: Thanks for making the time, Henrik. I\'d like to go through the rollout plan for Northwind and the pricing question from last week.');
    assert.ok(text.includes('[1:41] Speaker 3: On pricing, we\'d need the annual plan to come in under the budget we agreed for the pilot.'));
  });

  test('the note opens with its stored blocks and an edit is saved once, as blocks', async () => {
    const page = await openMeeting('&tab=notes');
    await page.waitForSelector('[data-notes-editor] h2:has-text("My notes")');
    await page.waitForSelector('[data-notes-editor] strong:has-text("Priya signs off on budget")');
    assert.equal(await page.locator('[data-include-in-summary]').getAttribute('aria-checked'), 'true');
    await screenshot(page, 'meeting-notes');
    await page.locator('[data-notes-editor] [contenteditable="true"] >> text=Ask engineering about the SSO date').click();
    await page.keyboard.press('End');
    await page.keyboard.type(' before Friday');
    await page.waitForSelector('[data-notes-status="saved"]');
    const saves = (await requests()).filter((r) => r.method === 'PATCH' && r.path === `/api/meetings/${own}/personal-notes/me/`);
    assert.equal(saves.length, 1);
    const note = await page.evaluate(
      async ({ api, id, token }) => (await fetch(`${api}/api/meetings/${id}/personal-notes/me/`, { headers: { Authorization: `Token ${token}` } })).json(),
      { api: rig.standin.apiUrl, id: own, token: STORED_USER.token },
    );
    const bullet = note.content.find((b) => b.type === 'bulletListItem');
    assert.equal(bullet.content.map((c) => c.text).join(''), 'Ask engineering about the SSO date before Friday');
    assert.deepEqual(note.content.map((b) => b.id).slice(0, 4), ['n1', 'n2', 'n3', 'n4']);
  });

  test('the agents tab opens the run that waits for approval, and an agent runs on the meeting', async () => {
    const page = await openMeeting('&tab=agents');
    await page.waitForSelector('[data-agent-entry].is-selected:has-text("CRM updater")');
    await page.waitForSelector('text=Update deal: Northwind');
    await screenshot(page, 'meeting-agents');
    await page.locator('[data-agent-entry^="agent:"]:has-text("Risk spotter")').click();
    await page.locator('[data-run-agent]').click();
    await page.waitForSelector('[data-agent-entry].is-selected:has-text("Risk spotter")');
    await page.waitForSelector('text=ran on this meeting');
  });

  test('the shared page: an outsider stays on it, the owner goes on to the meeting page, a signed-out visitor sees the sign-up panel', async () => {
    const outsider = await rig.open('main', { route: `/shared?id=${others}` });
    await outsider.setViewportSize({ width: 1400, height: 900 });
    await outsider.waitForSelector('[data-shared-meeting] h1:has-text("Customer call – Northwind")');
    await outsider.waitForSelector('[data-go-to-dashboard]');
    assert.equal(await outsider.title(), 'Shared Meeting - Pexalo');
    assert.equal(await outsider.locator('[data-signup-panel]').count(), 0);
    await screenshot(outsider, 'shared-signed-in');

    const owner = await rig.open('main', { route: `/shared?id=${own}` });
    await owner.waitForURL(`**/meetings/detail?id=${own}`);
    await owner.waitForSelector(`[data-meeting-page="${own}"]`);

    await rig.host.standIns({ is_authenticated: { result: false } });
    const visitor = await rig.open('main', { route: `/shared?id=${others}` });
    await visitor.setViewportSize({ width: 1400, height: 900 });
    await visitor.waitForSelector('[data-signup-panel]');
    assert.equal(
      await visitor.locator('[data-sign-in]').getAttribute('href'),
      `/login?redirectTo=${encodeURIComponent(`/shared?id=${others}`)}`,
    );
    await screenshot(visitor, 'shared-signed-out');
  });
});
