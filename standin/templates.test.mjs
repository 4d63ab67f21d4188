import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { call, control, useStandin } from './harness.mjs';

describe('summary templates', () => {
  const ctx = useStandin();

  async function withTemplates() {
    const { token } = await control(ctx, '/__control/user', { name: 'Ada', email: 'ada@example.com' });
    await control(ctx, '/__control/fixtures', { name: 'templates' });
    const list = (await call(ctx, '/api/summary-templates/', { token })).body;
    const byName = Object.fromEntries(list.map((t) => [t.name, t]));
    return { token, list, byName };
  }

  test('a user sees their own, the organization\'s shared and the built-in templates, with owners and ordered sections', async () => {
    const { token, list, byName } = await withTemplates();
    assert.deepEqual(list.map((t) => t.name), ['Weekly client update', 'Hiring debrief', 'Team retrospective', 'General meeting']);
    assert.deepEqual(byName['General meeting'].owner, { id: null, name: '' });
    assert.equal(byName['Hiring debrief'].owner.name, 'Grace Holloway');
    assert.deepEqual(byName['Weekly client update'].sections.map((s) => [s.title, s.order]), [['Progress', 0], ['Client feedback', 1], ['Next steps', 2]]);
    const found = await call(ctx, '/api/summary-templates/?search=RETRO', { token });
    assert.deepEqual(found.body.map((t) => t.name), ['Team retrospective']);
  });

  test('creating checks names, context, sections and visibility; sections may be left out', async () => {
    const { token } = await withTemplates();
    const post = (json) => call(ctx, '/api/summary-templates/', { method: 'POST', token, json });
    const made = await post({ name: ' Stand-up ', template: 'Daily', visibility: 'org_wide', sections: [{ title: 'Today', description: 'Plans', order: 0 }] });
    assert.deepEqual([made.status, made.body.name, made.body.visibility, made.body.sections.length], [201, 'Stand-up', 'org_wide', 1]);
    assert.equal((await post({ name: 'Bare', template: 'No sections' })).body.sections.length, 0);
    const bad = [
      { template: 'x' },
      { name: 'x', template: ' ' },
      { name: 'x', template: 'y', visibility: 'public' },
      { name: 'x', template: 'y', sections: [{ title: 'a', description: '', order: 0 }] },
      { name: 'x', template: 'y', sections: [{ title: 'a', description: 'b', order: -1 }] },
      { name: 'x', template: 'y', sections: [{ title: 'a', description: 'b', order: 0 }, { title: 'c', description: 'd', order: 0 }] },
    ];
    for (const json of bad) assert.equal((await post(json)).status, 400, JSON.stringify(json));
  });

  test('the owner changes everything; others edit only organization-editable content; built-ins are read-only', async () => {
    const { token, byName } = await withTemplates();
    const patch = (t, json) => call(ctx, `/api/summary-templates/${t.id}/`, { method: 'PATCH', token, json });
    const mine = byName['Weekly client update'];
    const kept = mine.sections[1];
    const saved = await patch(mine, { visibility: 'org_editable', sections: [{ id: kept.id, title: 'Feedback', description: 'Said', order: 0 }, { title: 'New', description: 'Added', order: 1 }] });
    assert.deepEqual([saved.body.visibility, saved.body.sections[0].id, saved.body.sections.length], ['org_editable', kept.id, 2]);

    const retro = byName['Team retrospective'];
    assert.equal((await patch(retro, { name: 'Retro' })).status, 200);
    assert.equal((await patch(retro, { visibility: 'private' })).status, 403);
    assert.equal((await patch(byName['Hiring debrief'], { name: 'Mine' })).status, 403);
    assert.equal((await patch(byName['General meeting'], { name: 'Mine' })).status, 403);
    for (const t of [retro, byName['General meeting']]) {
      assert.equal((await call(ctx, `/api/summary-templates/${t.id}/`, { method: 'DELETE', token })).status, 403);
    }
    assert.equal((await call(ctx, `/api/summary-templates/${mine.id}/`, { method: 'DELETE', token })).status, 204);
    assert.equal((await call(ctx, `/api/summary-templates/${mine.id}/`, { token })).status, 404);
  });
});
