import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { call, control, useStandin } from './harness.mjs';

describe('memory and agents', () => {
  const ctx = useStandin();

  async function withFixtures() {
    const { token } = await control(ctx, '/__control/user', { name: 'Ada' });
    await control(ctx, '/__control/fixtures', { name: 'memory' });
    await control(ctx, '/__control/fixtures', { name: 'agents' });
    return token;
  }

  test('claims are filtered by type, states, referent and search, and paged by the cursor of next', async () => {
    const token = await withFixtures();
    const list = async (query) => (await call(ctx, `/api/memory/claims/?${query}`, { token })).body;
    const ids = (page) => page.results.map((c) => c.id);
    const first = await list('claim_type=commitment&state=open,overdue,unconfirmed&page_size=20');
    assert.equal(first.results.length, 20);
    const next = new URL(first.next);
    const second = await list(next.search.slice(1));
    assert.equal(second.next, null);
    assert.equal(new Set([...ids(first), ...ids(second)]).size, 27);
    assert.deepEqual(ids(await list('state=fulfilled')), ['clm-05']);
    assert.deepEqual(ids(await list('referent_id=ent-pricing')), ['clm-02']);
    assert.deepEqual(ids(await list('search=PRICE%20list')), ['clm-02']);
    assert.equal((await call(ctx, '/api/memory/claims/?state=closed', { token })).status, 400);
  });

  test('a transition to open or fulfilled is kept and marked manual; another state is refused', async () => {
    const token = await withFixtures();
    const path = '/api/memory/claims/clm-01/transition/';
    const done = await call(ctx, path, { method: 'PATCH', token, json: { state: 'fulfilled' } });
    assert.deepEqual([done.status, done.body.state, done.body.state_changed_manually], [200, 'fulfilled', true]);
    assert.equal((await call(ctx, path, { method: 'PATCH', token, json: { state: 'overdue' } })).status, 400);
    assert.equal((await call(ctx, '/api/memory/claims/nope/transition/', { method: 'PATCH', token, json: { state: 'open' } })).status, 404);
  });

  test('relations read both directions of an edge and the graph drops edges outside a teamspace', async () => {
    const token = await withFixtures();
    const related = (await call(ctx, '/api/memory/nodes/ent-northwind/related/?page_size=100', { token })).body.results;
    assert.deepEqual(related.slice(0, 2).map((r) => [r.edge_type, r.direction, r.other.id]), [
      ['works_at', 'incoming', 'ent-grace'],
      ['related_to', 'outgoing', 'ent-atlas'],
    ]);
    const { teamspaces } = await control(ctx, '/__control/fixtures', { name: 'workspace' });
    const product = teamspaces.find((t) => t.name === 'Product');
    const graph = (await call(ctx, `/api/memory/graph/?teamspace=${product.id}`, { token })).body;
    assert.deepEqual(graph.nodes.map((n) => n.id).sort(), ['ent-atlas', 'ent-katherine', 'ent-onboarding']);
    assert.deepEqual(graph.edges.map((e) => [e.source, e.target]), [['ent-katherine', 'ent-onboarding']]);
  });

  test('only the owner changes the scope; others edit only agents editable by the organization', async () => {
    const token = await withFixtures();
    const agents = (await call(ctx, '/api/agents/', { token })).body;
    const byName = Object.fromEntries(agents.map((a) => [a.name, a]));
    const patch = (id, json) => call(ctx, `/api/agents/${id}/`, { method: 'PATCH', token, json });
    assert.equal((await patch(byName['Sales handover'].id, { name: 'Mine now' })).status, 403);
    assert.equal((await patch(byName['Team decisions log'].id, { name: 'Decisions' })).status, 200);
    assert.equal((await patch(byName['Team decisions log'].id, { scope: 'personal' })).status, 403);
    assert.equal((await patch(byName['Weekly client digest'].id, { scope: 'org_wide' })).status, 200);
    assert.equal((await call(ctx, `/api/agents/${byName['Sales handover'].id}/`, { method: 'DELETE', token })).status, 403);

    const prefs = await call(ctx, `/api/agents/${byName['Weekly client digest'].id}/preferences/`, { method: 'PATCH', token, json: { notify_on_completion: false } });
    assert.deepEqual([prefs.body.user_notify_on_completion, 'user_is_enabled' in prefs.body], [false, false]);
    const other = await control(ctx, '/__control/user', {});
    const theirs = (await call(ctx, '/api/agents/', { token: other.token })).body.map((a) => a.name);
    assert.deepEqual(theirs, ['Weekly client digest', 'Sales handover', 'Decisions']);
  });
});
