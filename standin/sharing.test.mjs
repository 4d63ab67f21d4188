import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { call, control, useStandin } from './harness.mjs';

describe('sharing and label endpoints', () => {
  const ctx = useStandin();

  // A teammate first, then the owner, who receives the fixture's meetings.
  async function setup() {
    const mate = await control(ctx, '/__control/user', { name: 'Linus', email: 'linus@pexalo.example', is_admin: false });
    const owner = await control(ctx, '/__control/user', { name: 'Ada', email: 'ada@pexalo.example' });
    const { meetings } = await control(ctx, '/__control/fixtures', { name: 'sharing' });
    const byTitle = Object.fromEntries(meetings.map((m) => [m.title, m]));
    return { mate: mate.token, owner: owner.token, byTitle };
  }
  const share = (token, id, json) => call(ctx, `/api/meetings/${id}/share/`, { method: json ? 'PATCH' : 'GET', token, json });

  test('the owner shares with a teammate and an outside address; only new people get the notice', async () => {
    const { owner, mate, byTitle } = await setup();
    const id = byTitle['Weekly team sync'].id;
    assert.equal((await call(ctx, `/api/meetings/${id}/`, { token: mate })).status, 403);
    const first = await share(owner, id, { shared_with: [{ email: 'LINUS@pexalo.example', access_level: 'edit' }], notify: true, general_access: 'restricted', teamspace_id: null });
    assert.equal(first.status, 200);
    assert.deepEqual(first.body.shared_with, [{ email: 'linus@pexalo.example', name: 'Linus', is_external: false, access_level: 'edit' }]);
    await share(owner, id, { shared_with: [{ email: 'linus@pexalo.example', access_level: 'edit' }, { email: 'guest@outside.example' }], notify: true });
    const notices = await (await fetch(`${ctx.api}/__control/share-notices`)).json();
    assert.deepEqual(notices.map((n) => n.email), ['linus@pexalo.example', 'guest@outside.example']);
    const record = (await share(mate, id)).body;
    assert.deepEqual(record.shared_with.map((r) => [r.email, r.is_external, r.access_level]), [
      ['linus@pexalo.example', false, 'edit'],
      ['guest@outside.example', true, 'view'],
    ]);
    assert.equal((await call(ctx, `/api/meetings/${id}/`, { token: mate })).status, 200);
  });

  test('an editor who is not the owner may change people but not the general access', async () => {
    const { owner, mate, byTitle } = await setup();
    const id = byTitle['Weekly team sync'].id;
    assert.equal((await share(mate, id, { shared_with: [] })).status, 403);
    await share(owner, id, { shared_with: [{ email: 'linus@pexalo.example', access_level: 'edit' }] });
    assert.equal((await share(mate, id, { shared_with: [{ email: 'linus@pexalo.example', access_level: 'edit' }], general_access: 'anyone_with_link' })).status, 403);
    assert.equal((await share(mate, id, { shared_with: [{ email: 'linus@pexalo.example', access_level: 'edit' }, { email: 'x@y.example' }] })).status, 200);
    assert.equal((await share(owner, id, { shared_with: [{ email: 'not an address' }] })).status, 400);
  });

  test('calendar attendees of a meeting', async () => {
    const { owner, byTitle } = await setup();
    const { body } = await call(ctx, `/api/meetings/${byTitle['Pricing review with Northwind'].id}/calendar-attendees/`, { token: owner });
    assert.deepEqual(body.map((a) => a.email), ['grace@northwind.example', 'linus@pexalo.example']);
  });

  test('labels: names are unique without regard to case, deleting one takes it off its meetings, the list filters by label', async () => {
    const { owner, byTitle } = await setup();
    const labels = (await call(ctx, '/api/labels/', { token: owner })).body;
    assert.deepEqual(labels.map((l) => l.name), ['Customer', 'Hiring', 'Legacy']);
    const post = (json) => call(ctx, '/api/labels/', { method: 'POST', token: owner, json });
    assert.equal((await post({ name: 'customer', color: '#ef4444' })).status, 400);
    assert.equal((await post({ name: 'Board', color: 'red' })).status, 400);
    const board = (await post({ name: '  Board ', color: '#ef4444' })).body;
    assert.equal(board.name, 'Board');
    assert.equal((await call(ctx, `/api/labels/${board.id}/`, { method: 'PATCH', token: owner, json: { name: 'HIRING' } })).status, 400);

    const sync = byTitle['Weekly team sync'].id;
    const patched = await call(ctx, `/api/meetings/${sync}/`, { method: 'PATCH', token: owner, json: { labels: [board.id, labels[0].id] } });
    assert.deepEqual(patched.body.labels.map((l) => l.name), ['Board', 'Customer']);
    const list = async (...ids) =>
      (await call(ctx, `/api/meetings/?${ids.map((id) => `labels=${id}`).join('&')}`, { token: owner })).body.results.map((m) => m.title);
    assert.deepEqual(await list(labels[0].id), ['Weekly team sync', 'Pricing review with Northwind']);
    assert.deepEqual(await list(board.id, labels[1].id), ['Weekly team sync', 'Candidate debrief']);

    assert.equal((await call(ctx, `/api/labels/${labels[0].id}/`, { method: 'DELETE', token: owner })).status, 204);
    assert.deepEqual((await call(ctx, `/api/meetings/${sync}/`, { token: owner })).body.labels.map((l) => l.name), ['Board']);
    assert.equal((await call(ctx, `/api/meetings/${sync}/`, { method: 'PATCH', token: owner, json: { labels: [labels[0].id] } })).status, 404);
  });
});
