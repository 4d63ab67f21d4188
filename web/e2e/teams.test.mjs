// The team page and teamspaces in Chromium against the stand-in's team fixture: a member is invited
// from the team page; a teamspace is created from the sidebar with a member, gains another through the
// manage dialog, and is left by a plain member, ending on the home page.
import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import { STORED_USER, pageSuite, requirePrerequisites, screenshot, standinControl, waitFor } from './harness.mjs';

requirePrerequisites();

describe('team and teamspaces', () => {
  const rig = pageSuite({ standin: true, host: { signedIn: true } });
  let teamspaces;

  before(async () => {
    await standinControl(rig.standin, '/__control/user', { token: STORED_USER.token, name: 'Ada Lindqvist', email: 'ada@example.com' });
    ({ teamspaces } = await standinControl(rig.standin, '/__control/fixtures', { name: 'team' }));
  });

  const writes = async () =>
    (await standinControl(rig.standin, '/__control/requests')).filter((r) => r.method !== 'GET' && r.method !== 'OPTIONS').map((r) => `${r.method} ${r.path} ${r.status}`);

  async function openPage(route) {
    const page = await rig.open('main', { route });
    await page.setViewportSize({ width: 1280, height: 820 });
    return page;
  }

  test('the team page lists people and their states and invites a member', async () => {
    const page = await openPage('/team');
    await page.waitForSelector('[data-person="newhire@example.com"]');
    assert.equal(await page.locator('[data-person-menu="ada@example.com"]').isDisabled(), true);
    assert.equal(await page.locator('[data-person="linus@example.com"] [data-person-state]').textContent(), 'Inactive');
    await screenshot(page, 'team');

    await page.locator('[data-add-team-member]').click();
    await page.locator('[data-member-field="name"]').fill('Sam Rivera');
    await page.locator('[data-member-field="email"]').fill('sam@example.com');
    await page.locator('[data-member-field="role"]').selectOption('admin');
    await screenshot(page, 'team-add-member');
    await page.locator('[data-member-submit]').click();
    await page.waitForSelector('[data-person="sam@example.com"] [data-person-state="invited"]');
    assert.equal(await page.locator('[data-add-member]').count(), 0);
    assert.ok((await writes()).includes('POST /api/users/ 201'));

    await page.locator('[data-person-menu="sam@example.com"]').click();
    await page.waitForSelector('[data-person-action="resend"]');
    await screenshot(page, 'team-row-menu');
    await page.keyboard.press('Escape');
  });

  test('a teamspace is created from the sidebar, gains a member and is left by a plain member', async () => {
    const page = await openPage('/');
    await page.waitForSelector('[data-teamspace-id] >> nth=3');
    await page.locator('[data-teamspace-new]').click();
    await page.locator('[data-teamspace-field="name"]').fill('Launch crew');
    // The icon picker moves its choice with the arrow keys.
    await page.locator('[data-icon="user-group"]').focus();
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    assert.equal(await page.locator('[data-icon="rocket"]').getAttribute('aria-checked'), 'true');
    await page.locator('[data-member-search]').fill('g');
    await page.locator('[data-member-candidate="grace@example.com"]').click();
    await screenshot(page, 'teamspace-create');
    await page.locator('[data-create-submit]').click();

    await page.waitForSelector('[data-teamspace-page]');
    const id = new URL(page.url()).searchParams.get('id');
    assert.equal(await page.locator('.meetings-list-heading').textContent(), 'Launch crew');
    await page.waitForSelector(`[data-teamspace-id="${id}"].is-current`);

    await page.locator(`[data-teamspace-page] [data-teamspace-actions="${id}"]`).click();
    await page.locator('[data-teamspace-manage]').click();
    await page.waitForSelector('[data-member="grace@example.com"]');
    await page.locator('[data-member-search]').fill('kath');
    await page.locator('[data-member-candidate="katherine@example.com"]').click();
    await screenshot(page, 'teamspace-manage');
    await page.locator('[data-manage-save]').click();
    await page.waitForSelector('[data-manage-teamspace]', { state: 'detached' });
    const members = await standinControl(rig.standin, '/__control/requests');
    assert.ok(members.some((r) => r.method === 'POST' && r.path === `/api/teamspaces/${id}/members/` && r.status === 201));

    const product = teamspaces.find((t) => t.name === 'Customer Success');
    await page.locator(`[data-teamspace-id="${product.id}"]`).click();
    await page.waitForSelector(`[data-teamspace-page="${product.id}"] [data-meeting-id]`);
    await screenshot(page, 'teamspace-page');
    await page.locator(`[data-teamspace-page] [data-teamspace-actions="${product.id}"]`).click();
    await page.locator('[data-teamspace-leave]').click();
    await page.waitForSelector('[data-leave-confirm]:not([disabled])');
    await screenshot(page, 'teamspace-leave');
    await page.locator('[data-leave-confirm]').click();
    await waitFor(() => new URL(page.url()).pathname === '/', { message: 'back home' });
    await waitFor(async () => (await page.locator(`[data-teamspace-id="${product.id}"]`).count()) === 0, { message: 'the teamspace gone from the sidebar' });
    assert.ok((await writes()).some((w) => w.startsWith(`DELETE /api/teamspaces/${product.id}/members/`) && w.endsWith(' 204')));
  });

  test('the only member of a teamspace is offered to delete it instead of leaving', async () => {
    const design = teamspaces.find((t) => t.name === 'Design');
    const page = await openPage(`/teamspaces/detail?id=${design.id}`);
    await page.locator(`[data-teamspace-page] [data-teamspace-actions="${design.id}"]`).click();
    await page.locator('[data-teamspace-leave]').click();
    await page.waitForSelector('[data-leave-teamspace="sole_member"]');
    await screenshot(page, 'teamspace-leave-sole-member');
  });
});
