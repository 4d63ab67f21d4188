import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { call, control, useStandin } from './harness.mjs';

describe('people and teamspaces', () => {
  const ctx = useStandin();

  async function withTeam(fields = {}) {
    const { token, user } = await control(ctx, '/__control/user', { name: 'Ada Admin', email: 'ada@example.com', ...fields });
    const loaded = await control(ctx, '/__control/fixtures', { name: 'team' });
    const people = (await call(ctx, '/api/users/', { token })).body;
    const byEmail = Object.fromEntries(people.map((p) => [p.email, p]));
    const teamspace = (name) => loaded.teamspaces.find((t) => t.name === name);
    return { token, user, loaded, people, byEmail, teamspace };
  }

  test('the users list holds accounts, deactivated users and pending invitations, and searches name and e-mail', async () => {
    const { token, people, byEmail } = await withTeam();
    assert.deepEqual(people.map((p) => p.email), ['ada@example.com', 'grace@example.com', 'alan@example.com',
      'katherine@example.com', 'margaret@example.com', 'linus@example.com', 'newhire@example.com']);
    assert.deepEqual([byEmail['linus@example.com'].is_active, byEmail['linus@example.com'].is_invite_pending], [false, false]);
    assert.deepEqual([byEmail['newhire@example.com'].is_active, byEmail['newhire@example.com'].is_invite_pending], [false, true]);
    const search = async (text) => (await call(ctx, `/api/users/?search=${encodeURIComponent(text)}`, { token })).body.map((p) => p.email);
    assert.deepEqual(await search('TREMBLAY'), ['alan@example.com']);
    assert.deepEqual(await search('newhire@'), ['newhire@example.com']);
  });

  test('an administrator invites, resends, changes roles and activation, and deletes only invitations', async () => {
    const { token, byEmail } = await withTeam();
    const added = await call(ctx, '/api/users/', { method: 'POST', token, json: { email: 'sam@example.com', is_admin: true } });
    assert.equal(added.status, 201);
    assert.deepEqual([added.body.is_invite_pending, added.body.is_admin, added.body.name], [true, true, '']);
    assert.equal((await call(ctx, '/api/users/', { method: 'POST', token, json: { email: 'SAM@example.com' } })).status, 400);
    assert.equal((await call(ctx, '/api/users/', { method: 'POST', token, json: { email: 'not-an-address' } })).status, 400);

    assert.equal((await call(ctx, `/api/users/${added.body.id}/resend-invite/`, { method: 'POST', token })).status, 200);
    const sent = await (await fetch(`${ctx.api}/__control/invitations`)).json();
    assert.deepEqual(sent.map((i) => [i.email, i.resent]), [['newhire@example.com', 0], ['sam@example.com', 1]]);
    assert.equal((await call(ctx, `/api/users/${byEmail['alan@example.com'].id}/resend-invite/`, { method: 'POST', token })).status, 400);

    const patch = (id, json) => call(ctx, `/api/users/${id}/`, { method: 'PATCH', token, json });
    assert.equal((await patch(byEmail['alan@example.com'].id, { is_admin: true })).body.is_admin, true);
    assert.equal((await patch(byEmail['linus@example.com'].id, { is_active: true })).body.is_active, true);
    assert.equal((await patch(byEmail['ada@example.com'].id, { is_active: false })).status, 400);
    assert.equal((await patch(added.body.id, { is_active: true })).status, 400);

    assert.equal((await call(ctx, `/api/users/${byEmail['alan@example.com'].id}/`, { method: 'DELETE', token })).status, 400);
    assert.equal((await call(ctx, `/api/users/${added.body.id}/`, { method: 'DELETE', token })).status, 204);
    const left = (await call(ctx, '/api/users/', { token })).body.map((p) => p.email);
    assert.equal(left.includes('sam@example.com'), false);
  });

  test('people changes need an organization administrator', async () => {
    const { byEmail } = await withTeam();
    const member = await control(ctx, '/__control/user', { is_admin: false });
    const id = byEmail['alan@example.com'].id;
    for (const [method, path, json] of [['POST', '/api/users/', { email: 'x@example.com' }], ['PATCH', `/api/users/${id}/`, { is_admin: true }],
      ['POST', `/api/users/${byEmail['newhire@example.com'].id}/resend-invite/`], ['DELETE', `/api/users/${byEmail['newhire@example.com'].id}/`]]) {
      assert.equal((await call(ctx, path, { method, token: member.token, json })).status, 403, `${method} ${path}`);
    }
    assert.equal((await call(ctx, '/api/users/', { token: member.token })).status, 200);
  });

  test('teamspaces list the viewer\'s own with their role; a creator administers a new one with its members', async () => {
    const { token, byEmail, teamspace } = await withTeam();
    const listed = (await call(ctx, '/api/teamspaces/', { token })).body;
    assert.deepEqual(listed.map((t) => [t.name, t.icon, t.role]), [['Product', 'rocket', 'admin'], ['Design', 'palette', 'admin'],
      ['Customer Success', 'heart', 'member'], ['Research', 'telescope', 'member']]);
    const members = (await call(ctx, `/api/teamspaces/${teamspace('Product').id}/members/`, { token })).body;
    assert.deepEqual(members.map((m) => [m.email, m.role]), [['ada@example.com', 'admin'], ['alan@example.com', 'member']]);

    const create = (json) => call(ctx, '/api/teamspaces/', { method: 'POST', token, json });
    const made = await create({ name: '  Ops  ', icon: 'zap', members: [{ user_id: byEmail['grace@example.com'].id, role: 'admin' }] });
    assert.deepEqual([made.status, made.body.name, made.body.icon, made.body.role], [201, 'Ops', 'zap', 'admin']);
    for (const json of [{ name: ' ' }, { name: 'X', members: [{ user_id: byEmail['linus@example.com'].id, role: 'member' }] },
      { name: 'X', members: [{ user_id: byEmail['newhire@example.com'].id, role: 'member' }] },
      { name: 'X', members: [{ user_id: byEmail['grace@example.com'].id, role: 'owner' }] }]) {
      assert.equal((await create(json)).status, 400, JSON.stringify(json));
    }
    const grace = await call(ctx, '/api/auth/login/', { method: 'POST', json: { email: 'grace@example.com', password: 'pexalo-test' } });
    const theirs = (await call(ctx, '/api/teamspaces/', { token: grace.body.token })).body;
    assert.deepEqual(theirs.map((t) => [t.name, t.role]), [['Customer Success', 'admin'], ['Research', 'admin'], ['Ops', 'admin']]);
  });

  test('members: administrators add, change and remove; a member may only leave; one administrator always stays', async () => {
    const { token, byEmail, teamspace } = await withTeam();
    const product = teamspace('Product').id;
    const path = (id, user = '') => `/api/teamspaces/${id}/members/${user ? `${user}/` : ''}`;
    const katherine = byEmail['katherine@example.com'].id;
    assert.equal((await call(ctx, path(product), { method: 'POST', token, json: { user_id: katherine, role: 'member' } })).status, 201);
    assert.equal((await call(ctx, path(product), { method: 'POST', token, json: { user_id: katherine, role: 'member' } })).status, 400);
    assert.equal((await call(ctx, path(product, katherine), { method: 'PATCH', token, json: { role: 'admin' } })).body.role, 'admin');
    assert.equal((await call(ctx, path(product, katherine), { method: 'DELETE', token })).status, 204);
    const me = byEmail['ada@example.com'].id;
    assert.equal((await call(ctx, path(product, me), { method: 'PATCH', token, json: { role: 'member' } })).status, 400);
    assert.equal((await call(ctx, path(product, me), { method: 'DELETE', token })).status, 400);

    const success = teamspace('Customer Success').id;
    assert.equal((await call(ctx, path(success), { method: 'POST', token, json: { user_id: katherine, role: 'member' } })).status, 403);
    assert.equal((await call(ctx, `/api/teamspaces/${success}/`, { method: 'PATCH', token, json: { name: 'Mine' } })).status, 403);
    assert.equal((await call(ctx, path(success, byEmail['grace@example.com'].id), { method: 'DELETE', token })).status, 403);
    assert.equal((await call(ctx, path(success, me), { method: 'DELETE', token })).status, 204);
    assert.equal((await call(ctx, `/api/teamspaces/${success}/`, { token })).status, 403);

    const design = teamspace('Design').id;
    assert.equal((await call(ctx, `/api/teamspaces/${design}/`, { method: 'PATCH', token, json: { name: 'Brand', icon: 'star' } })).body.name, 'Brand');
    assert.equal((await call(ctx, `/api/teamspaces/${design}/`, { method: 'DELETE', token })).status, 204);
    assert.equal((await call(ctx, `/api/teamspaces/${design}/`, { token })).status, 404);
  });

  test('a teamspace\'s meetings are those shared with it, for its members only', async () => {
    const { token, teamspace } = await withTeam();
    const list = async (id, as = token) => call(ctx, `/api/meetings/?teamspace=${id}`, { token: as });
    assert.deepEqual((await list(teamspace('Product').id)).body.results.map((m) => m.title), ['Pricing page critique', 'Roadmap review']);
    const outsider = await control(ctx, '/__control/user', {});
    assert.equal((await list(teamspace('Product').id, outsider.token)).status, 403);
  });
});
