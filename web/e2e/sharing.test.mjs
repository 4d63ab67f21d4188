// Sharing and labels in Chromium against the stand-in, from its `sharing` fixture: the owner shares a
// meeting with a teammate and an outside address (the notice goes to both), copies the meeting's link,
// gives the meeting a new label, and filters the home list by that label.
import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import { STORED_USER, pageSuite, requirePrerequisites, screenshot, standinControl, waitFor } from './harness.mjs';

requirePrerequisites();

describe('sharing and labels', () => {
  const rig = pageSuite({ standin: true, host: { signedIn: true } });
  let meetings;

  before(async () => {
    // A teammate first, then the signed-in owner, who receives the fixture's meetings.
    await standinControl(rig.standin, '/__control/user', { email: 'linus@pexalo.example', name: 'Linus Tvedt', is_admin: false });
    await standinControl(rig.standin, '/__control/user', { token: STORED_USER.token, name: 'Ada Lindqvist', email: 'ada@pexalo.example' });
    const loaded = await standinControl(rig.standin, '/__control/fixtures', { name: 'sharing' });
    meetings = Object.fromEntries(loaded.meetings.map((m) => [m.title, m.id]));
  });

  const api = async (path) =>
    (await fetch(`${rig.standin.apiUrl}${path}`, { headers: { Authorization: `Token ${STORED_USER.token}` } })).json();

  async function openMeeting(id) {
    const page = await rig.open('main', { route: `/meetings/detail?id=${id}` });
    await page.setViewportSize({ width: 1400, height: 900 });
    await page.waitForSelector(`[data-meeting-page="${id}"]`);
    return page;
  }

  test('the owner shares a meeting with a teammate and an outside address, and copies its link', async () => {
    const id = meetings['Weekly team sync'];
    const page = await openMeeting(id);
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: rig.host.url });
    await page.click('[data-share-open]');
    const dialog = page.locator(`[data-share-dialog="${id}"]`);
    await dialog.locator('[data-share-people]').waitFor();

    const search = dialog.locator('[data-share-search]');
    await search.click();
    // The calendar's attendee is the teammate: offered with their account's name before anything is typed.
    await dialog.locator('[data-suggestion="linus@pexalo.example"][data-kind="user"]').waitFor();
    await search.fill('lin');
    await dialog.locator('[data-suggestion="linus@pexalo.example"]').click();
    await search.fill('guest@outside.example');
    await dialog.locator('[data-suggestion="guest@outside.example"][data-kind="external"]').waitFor();
    await search.press('Enter');
    await dialog.locator('[data-share-person="guest@outside.example"]').waitFor();
    assert.equal(await dialog.locator('[data-share-notify]').getAttribute('aria-checked'), 'true');
    await screenshot(page, 'share-dialog');

    await dialog.locator('[data-share-save]').click();
    await page.locator('text=Sharing settings saved').waitFor();
    await dialog.waitFor({ state: 'detached' });
    const record = await api(`/api/meetings/${id}/share/`);
    assert.deepEqual(
      record.shared_with.map((r) => [r.email, r.is_external, r.access_level]),
      [
        ['linus@pexalo.example', false, 'view'],
        ['guest@outside.example', true, 'view'],
      ],
    );
    const notices = await (await fetch(`${rig.standin.apiUrl}/__control/share-notices`)).json();
    assert.deepEqual(notices.map((n) => n.email), ['linus@pexalo.example', 'guest@outside.example']);

    // Opened again, the dialog reads the saved people; nobody is new, so no notice is offered.
    await page.click('[data-share-open]');
    await dialog.locator('[data-share-person="guest@outside.example"]').waitFor();
    assert.equal(await dialog.locator('[data-share-notify]').count(), 0);
    await dialog.locator('[data-share-copy]').click();
    await page.locator('text=Link copied to the clipboard').waitFor();
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), `${rig.standin.webUrl}/shared?id=${id}`);
  });

  test('a new label on the meeting page narrows the home list to that meeting', async () => {
    const id = meetings['Weekly team sync'];
    const page = await openMeeting(id);
    await page.click('[data-label-trigger="selector"]');
    const chooser = page.locator('[data-label-popover="selector"]');
    await chooser.locator('[data-label-option="Customer"]').waitFor();
    await screenshot(page, 'label-chooser');
    await chooser.locator('[data-label-option="Legacy"]').hover();
    await chooser.locator('[data-label-edit="Legacy"]').click();
    await page.locator('[data-label-editor]').waitFor();
    await screenshot(page, 'label-editor');
    await chooser.locator('.label-search').fill('Board');
    await chooser.locator('[data-label-create]').waitFor();
    await chooser.locator('.label-search').press('Enter');
    await page.locator('[data-meeting-labels] [data-label-badge] >> text=Board').waitFor();
    const board = (await api('/api/labels/')).find((l) => l.name === 'Board');
    await waitFor(async () => (await api(`/api/meetings/${id}/`)).labels.some((l) => l.id === board.id), { message: 'the label saved on the meeting' });

    await page.close();
    const home = await rig.open('main', { route: '/' });
    await home.setViewportSize({ width: 1400, height: 900 });
    const rows = home.locator('#meetings [data-meeting-id]');
    await waitFor(async () => (await rows.count()) === 3, { message: 'the three meetings' });
    await home.click('[data-label-trigger="filter"]');
    await home.locator('[data-label-popover="filter"] [data-label-option="Board"]').click();
    await waitFor(async () => (await rows.count()) === 1, { message: 'only the labelled meeting' });
    assert.equal(await rows.first().getAttribute('data-meeting-id'), id);
    await home.keyboard.press('Escape');
    await home.locator('[data-label-popover]').waitFor({ state: 'detached' });
    await screenshot(home, 'home-filtered-by-label');
    const requests = await standinControl(rig.standin, '/__control/requests');
    assert.ok(requests.some((r) => r.method === 'GET' && r.path.startsWith('/api/meetings/?') && new URL(r.path, 'http://x').searchParams.getAll('labels').includes(String(board.id))));
  });
});
