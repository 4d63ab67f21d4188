// The memory, entity and agents pages in Chromium against the stand-in, from its fixtures: the graph is
// drawn with the fixture's entities in their type colours, an entity page opens from a hover card, a
// commitment is marked done at the service, and an agent is made from a starter and then edited.
import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import { STORED_USER, pageSuite, requirePrerequisites, screenshot, standinControl, waitFor } from './harness.mjs';

requirePrerequisites();

// How many canvas pixels carry each of the four type colours.
function colourCounts(page) {
  return page.locator('[data-graph-canvas] canvas').evaluate((canvas) => {
    const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
    const wanted = { person: [0x3b, 0x82, 0xf6], company: [0x10, 0xb9, 0x81], project: [0xf5, 0x9e, 0x0b], topic: [0x8b, 0x5c, 0xf6] };
    const counts = { person: 0, company: 0, project: 0, topic: 0 };
    for (let i = 0; i < data.length; i += 4) {
      for (const [type, [r, g, b]] of Object.entries(wanted)) {
        if (data[i] === r && data[i + 1] === g && data[i + 2] === b && data[i + 3] === 255) counts[type]++;
      }
    }
    return counts;
  });
}

describe('memory and agents pages', () => {
  const rig = pageSuite({ standin: true, host: { signedIn: true } });

  before(async () => {
    await standinControl(rig.standin, '/__control/user', {
      token: STORED_USER.token,
      name: 'Ada Lindqvist',
      email: 'ada@pexalo.example',
      feature_flags: { graph_view: true, open_loops: true, entity_pages: true },
    });
    await standinControl(rig.standin, '/__control/fixtures', { name: 'memory' });
    await standinControl(rig.standin, '/__control/fixtures', { name: 'agents' });
  });

  const requests = () => standinControl(rig.standin, '/__control/requests');

  test('the graph draws the fixture entities in their type colours and a commitment is marked done', async () => {
    const page = await rig.open('main', { route: '/memory' });
    await page.setViewportSize({ width: 1280, height: 900 });
    await page.waitForSelector('[data-graph-canvas] canvas[data-node-count="11"][data-edge-count="13"]');
    assert.equal(await page.locator('[data-graph-entity]').count(), 11);
    await waitFor(async () => Object.values(await colourCounts(page)).every((n) => n > 20), { message: 'nodes of all four types drawn' });
    assert.equal(await page.title(), 'Memory');
    await page.waitForSelector('[data-claim-id] >> nth=19');
    await screenshot(page, 'memory');

    await page.locator('[data-type-chip="company"]').click();
    await page.waitForSelector('[data-graph-canvas] canvas[data-node-count="9"][data-edge-count="8"]');
    await waitFor(async () => (await colourCounts(page)).company === 0, { message: 'companies gone from the canvas' });
    await page.locator('[data-type-chip="company"]').click();

    await page.locator('[data-claim-id="clm-01"] [data-claim-action="mark_done"]').click();
    await page.waitForSelector('[data-claim-id="clm-01"][data-claim-row-state="fulfilled"] [data-claim-action="reopen"]:not([disabled])');
    const patch = (await requests()).find((r) => r.method === 'PATCH');
    assert.deepEqual([patch.path, patch.status], ['/api/memory/claims/clm-01/transition/', 200]);

    await page.locator('[data-load-more]').scrollIntoViewIfNeeded();
    await page.waitForSelector('[data-claim-id] >> nth=25');
    assert.equal(await page.locator('[data-load-more]').getAttribute('data-load-more'), 'end');
  });

  test('an entity page opens from the hover card of an entity link', async () => {
    const page = await rig.open('main', { route: '/memory' });
    await page.setViewportSize({ width: 1280, height: 900 });
    await page.locator('[data-graph-entity="ent-grace"] a').hover();
    const card = page.locator('[data-entity-card="ent-grace"]');
    await card.waitFor();
    assert.match(await card.textContent(), /^Grace HollowayPersonHead of operations at Northwind Traders/);
    await screenshot(page, 'memory-hover-card');
    await card.click();
    await page.waitForSelector('[data-entity-page="ent-grace"] h1');
    assert.equal(new URL(page.url()).search, '?id=ent-grace');
    assert.equal(await page.locator('h1').textContent(), 'Grace Holloway');
    // The related entities arrive by a request of their own, after the entity itself.
    await page.waitForSelector('[data-related-group] >> nth=2');
    assert.deepEqual(await page.locator('[data-related-group] dt').allTextContents(), ['Works at', 'Works on', 'Related to']);
    await page.waitForSelector('[data-entity-section="claims"] [data-claim-id]');
    await page.waitForSelector('[data-entity-meeting] >> nth=2');
    assert.equal(await page.title(), 'Entity');
    await screenshot(page, 'entity');
  });

  test('an agent is created from a starter and then edited', async () => {
    const page = await rig.open('main', { route: '/agents' });
    await page.setViewportSize({ width: 1280, height: 900 });
    await page.waitForSelector('[data-agent-id] >> nth=2');
    await screenshot(page, 'agents');

    await page.locator('[data-add-agent] >> nth=0').click();
    await page.waitForSelector('[data-agent-picker] [data-picker-option="blank"][aria-selected="true"]');
    assert.equal(await page.locator('[data-picker-option="gdocs_recap"]').count(), 0);
    await page.locator('[data-picker-option="jira_issue_creator"]').click();
    await page.waitForSelector('[data-picker-notice]');
    assert.equal(await page.locator('[data-picker-confirm]').isDisabled(), true);
    await screenshot(page, 'agents-picker');
    await page.locator('[data-picker-option="meeting_recap"]').click();
    await page.locator('[data-picker-confirm]').click();
    await page.waitForSelector('[data-agent-editor="create"]');
    assert.equal(new URL(page.url()).search, '?preset=meeting_recap');
    assert.equal(await page.locator('[data-agent-field="name"]').inputValue(), 'Meeting recap');
    await screenshot(page, 'agents-new');
    await page.locator('[data-agent-save]').click();
    await page.waitForSelector('[data-agent-id] >> nth=3');
    assert.equal(new URL(page.url()).pathname, '/agents');

    await page.locator('[data-agent-id] >> nth=3').locator('.agent-card-link').click();
    await page.waitForSelector('[data-agent-editor="edit"]');
    await page.locator('[data-agent-field="name"]').fill('Team recap');
    await page.locator('[data-agent-field="notify"]').click();
    await page.locator('[data-agent-save]').click();
    await page.waitForSelector('[data-agents-page] .agent-card-name:text-is("Team recap")');
    const writes = (await requests()).filter((r) => !['GET', 'OPTIONS'].includes(r.method) && r.path.startsWith('/api/agents/')).map((r) => [r.method, r.path.replace(/[0-9a-f-]{36}/, 'ID'), r.status]);
    assert.deepEqual(writes, [
      ['POST', '/api/agents/', 201],
      ['PATCH', '/api/agents/ID/', 200],
      ['PATCH', '/api/agents/ID/preferences/', 200],
    ]);

    await page.locator('.agent-card-name:text-is("Sales handover")').click();
    await page.waitForSelector('[data-agent-editor="view"] [data-agent-field="name"][disabled]');
    await screenshot(page, 'agents-view');
  });
});
