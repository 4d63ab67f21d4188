// The summary template pages in Chromium against the stand-in's templates fixture: a template is made
// from a preset, its sections reordered with the keyboard before it is saved, and the list and a
// read-only template of another user are drawn.
import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import { STORED_USER, pageSuite, requirePrerequisites, screenshot, standinControl, waitFor } from './harness.mjs';

requirePrerequisites();

describe('summary template pages', () => {
  const rig = pageSuite({ standin: true, host: { signedIn: true } });

  before(async () => {
    await standinControl(rig.standin, '/__control/user', { token: STORED_USER.token, name: 'Ada Lindqvist', email: 'ada@example.com' });
    await standinControl(rig.standin, '/__control/fixtures', { name: 'templates' });
  });

  async function openPage(route) {
    const page = await rig.open('main', { route });
    await page.setViewportSize({ width: 1280, height: 900 });
    return page;
  }

  test('a template made from a preset is reordered by keyboard and saved in that order', async () => {
    const page = await openPage('/templates');
    await page.waitForSelector('[data-template-id] >> nth=3');
    assert.deepEqual(await page.locator('.template-row-creator').allTextContents(), [
      'Created by Ada Lindqvist',
      'Created by Grace Holloway',
      'Created by Grace Holloway',
      'Created by Pexalo',
    ]);
    await screenshot(page, 'templates');

    await page.locator('[data-create-template] >> nth=0').click();
    await page.locator('[data-picker-option="one_to_one"]').click();
    await page.waitForSelector('[data-picker-preview="one_to_one"]');
    await screenshot(page, 'templates-picker');
    await page.locator('[data-picker-confirm]').click();

    await waitFor(async () => (await page.locator('[data-template-field="name"]').inputValue()) === 'One-to-one', { message: 'the preset' });
    const titles = () => page.locator('[data-section-field="title"]').evaluateAll((els) => els.map((e) => e.value));
    assert.deepEqual(await titles(), ['Top of mind', 'Updates and wins', 'Challenges and blockers', 'Feedback', 'Action items']);

    // The last section goes to the top: its handle moves it up with the arrow key, keeping the focus.
    await page.locator('[data-section-handle="4"]').focus();
    for (let i = 0; i < 4; i++) await page.keyboard.press('ArrowUp');
    await waitFor(async () => (await titles())[0] === 'Action items', { message: 'the moved section on top' });
    assert.deepEqual(await page.locator('[data-section-order]').evaluateAll((els) => els.map((e) => e.getAttribute('data-section-order'))), ['0', '1', '2', '3', '4']);
    await screenshot(page, 'templates-new');

    await page.locator('[data-template-save]').click();
    await page.waitForSelector('[data-templates-page]');
    const made = (await (await fetch(`${rig.standin.apiUrl}/api/summary-templates/?search=one-to-one`, { headers: { Authorization: `Token ${STORED_USER.token}` } })).json())[0];
    assert.deepEqual(made.sections.map((s) => [s.order, s.title]), [
      [0, 'Action items'],
      [1, 'Top of mind'],
      [2, 'Updates and wins'],
      [3, 'Challenges and blockers'],
      [4, 'Feedback'],
    ]);
    assert.equal(made.visibility, 'private');
  });

  test('another user\'s shared template opens read-only', async () => {
    const list = await (await fetch(`${rig.standin.apiUrl}/api/summary-templates/?search=hiring`, { headers: { Authorization: `Token ${STORED_USER.token}` } })).json();
    const page = await openPage(`/templates/detail?id=${list[0].id}`);
    await page.waitForSelector('[data-template-editor="view"] [data-view-only]');
    assert.equal(await page.locator('[data-template-save]').count(), 0);
    await screenshot(page, 'templates-view-only');
  });
});
