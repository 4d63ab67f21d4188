import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { call, control, requestLog, useStandin } from './harness.mjs';

describe('control API: users and reset', () => {
  const ctx = useStandin();

  test('a created user is signed in with the answered token', async () => {
    const created = await control(ctx, '/__control/user');
    assert.match(created.token, /^[0-9a-f]{40}$/);
    const me = await call(ctx, '/api/users/me/', { token: created.token });
    assert.equal(me.status, 200);
    assert.deepEqual(me.body, created.user);
    for (const key of ['id', 'email', 'name', 'organization_id', 'feature_flags']) {
      assert.ok(key in me.body, key);
    }
    const second = await control(ctx, '/__control/user', {});
    assert.notEqual(second.token, created.token);
    assert.notEqual(second.user.email, created.user.email);
  });

  test('a seeded token is accepted as the new user\'s token, once', async () => {
    const seeded = await control(ctx, '/__control/user', { token: 'seeded-token-1' });
    assert.equal(seeded.token, 'seeded-token-1');
    assert.equal((await call(ctx, '/api/users/me/', { token: 'seeded-token-1' })).body.id, seeded.user.id);
    await control(ctx, '/__control/user', { token: 'seeded-token-1' }, { expectStatus: 409 });
    await control(ctx, '/__control/user', { token: '' }, { expectStatus: 400 });
  });

  test('a created user signs in with email and password', async () => {
    const { token } = await control(ctx, '/__control/user', { email: 'Bo@Example.com', password: 'pw-1' });
    const cases = [
      [{ email: 'bo@example.com', password: 'pw-1' }, 200],
      [{ email: 'bo@example.com', password: 'wrong' }, 400],
      [{ email: 'nobody@example.com', password: 'pw-1' }, 400],
      [{ email: 'bo@example.com' }, 400],
    ];
    for (const [json, expected] of cases) {
      const res = await call(ctx, '/api/auth/login/', { method: 'POST', json });
      assert.equal(res.status, expected, JSON.stringify(json));
      if (expected === 200) assert.deepEqual(res.body, { token });
    }
  });

  test('reset forgets users, sign-in requests, meetings, the log and scripts', async () => {
    const { token } = await control(ctx, '/__control/user', {});
    const { body: signIn } = await call(ctx, '/api/auth/desktop-request/', { method: 'POST' });
    const { body: meeting } = await call(ctx, '/api/meetings/start-stream/', {
      method: 'POST', token, json: { stream_source: 'desktop_recording' },
    });
    await control(ctx, '/__control/script', { path_contains: '/api/version/', responses: [{ status: 503 }] });

    await control(ctx, '/__control/reset');
    assert.deepEqual(await requestLog(ctx), []);
    assert.equal((await call(ctx, '/api/users/me/', { token })).status, 401);
    const status = await call(ctx, '/api/auth/desktop-status/', {
      method: 'POST', json: { desktop_auth_token: signIn.desktop_auth_token },
    });
    assert.equal(status.body.status, 'failed');
    const fresh = await control(ctx, '/__control/user', { token });
    assert.equal((await call(ctx, `/api/meetings/${meeting.transcription_id}/`, { token: fresh.token })).status, 404);
    assert.equal((await call(ctx, '/api/version/check/?platform=desktop&version=1.0.0')).status, 200);
  });

  test('unknown control endpoints answer 404 and the web port serves none', async () => {
    await control(ctx, '/__control/nothing', {}, { expectStatus: 404 });
    const res = await fetch(`${ctx.web}/__control/reset`, { method: 'POST' });
    assert.equal(res.status, 404);
    await control(ctx, '/__control/user', ['not', 'an', 'object'], { expectStatus: 400 });
    const bad = await fetch(`${ctx.api}/__control/user`, { method: 'POST', body: '{not json' });
    assert.equal(bad.status, 400);
  });
});

describe('control API: request log', () => {
  const ctx = useStandin();

  test('lists service requests of both ports oldest first, without control requests', async () => {
    const { token } = await control(ctx, '/__control/user', {});
    await call(ctx, '/api/version/check/?platform=desktop&version=1.2.3');
    await call(ctx, '/api/users/me/');
    await call(ctx, '/api/users/me/', { token, base: ctx.web });
    await control(ctx, '/__control/user', {});
    await call(ctx, '/api/nowhere/', { method: 'DELETE' });
    await fetch(`${ctx.web}/some/page`);

    assert.deepEqual(await requestLog(ctx), [
      { method: 'GET', path: '/api/version/check/?platform=desktop&version=1.2.3', status: 200, samples: null },
      { method: 'GET', path: '/api/users/me/', status: 401, samples: null },
      { method: 'GET', path: '/api/users/me/', status: 200, samples: null },
      { method: 'DELETE', path: '/api/nowhere/', status: 404, samples: null },
    ]);
  });

  test('a request still being answered is listed with status null', async () => {
    await control(ctx, '/__control/script', {
      path_contains: '/api/version/check/', responses: [{ status: 200, delay_ms: 300, body: {} }],
    });
    const pending = call(ctx, '/api/version/check/?platform=desktop&version=1');
    let log = await requestLog(ctx);
    while (log.length === 0) {
      await new Promise((r) => setTimeout(r, 10));
      log = await requestLog(ctx);
    }
    assert.equal(log[0].status, null);
    await pending;
    assert.equal((await requestLog(ctx))[0].status, 200);
  });
});

describe('control API: scripted answers', () => {
  const ctx = useStandin();
  const versionPath = '/api/version/check/?platform=desktop&version=1.0.0';

  test('matching requests get the scripted answers in order, then normal service', async () => {
    await control(ctx, '/__control/script', {
      method: 'get',
      path_contains: '/api/version/check/',
      responses: [
        { status: 503, body: { detail: 'down' } },
        { status: 200, body: { supported: false, min_version: '9.0.0' } },
        { status: 200, body: 'not json' },
        { status: 204 },
      ],
    });
    const answers = [];
    for (let i = 0; i < 5; i++) {
      const res = await call(ctx, versionPath);
      answers.push([res.status, res.body]);
    }
    assert.deepEqual(answers, [
      [503, { detail: 'down' }],
      [200, { supported: false, min_version: '9.0.0' }],
      [200, 'not json'],
      [204, ''],
      [200, { supported: true, min_version: '0.0.0' }],
    ]);
    assert.deepEqual((await requestLog(ctx)).map((e) => e.status), [503, 200, 200, 204, 200]);
  });

  test('only the named method and a path containing the text match', async () => {
    await control(ctx, '/__control/script', {
      method: 'POST', path_contains: 'desktop-status', responses: [{ status: 500 }],
    });
    await control(ctx, '/__control/script', {
      path_contains: 'version=2.0.0', responses: [{ status: 426, body: { detail: 'upgrade' } }],
    });
    assert.equal((await call(ctx, '/api/auth/desktop-status/', { method: 'GET' })).status, 405);
    assert.equal((await call(ctx, versionPath)).status, 200);
    assert.equal((await call(ctx, '/api/version/check/?platform=desktop&version=2.0.0')).status, 426);
    const scripted = await call(ctx, '/api/auth/desktop-status/', { method: 'POST', json: {} });
    assert.equal(scripted.status, 500);
    assert.equal(scripted.body, '');
  });

  test('scripted answers replace the auth check', async () => {
    await control(ctx, '/__control/script', {
      path_contains: '/api/users/me/', responses: [{ status: 200, body: { id: 'scripted' } }],
    });
    assert.deepEqual((await call(ctx, '/api/users/me/')).body, { id: 'scripted' });
    assert.equal((await call(ctx, '/api/users/me/')).status, 401);
  });

  test('delay_ms holds the answer back; without a status the normal answer follows the delay', async () => {
    await control(ctx, '/__control/script', {
      path_contains: '/api/version/', responses: [{ status: 502, delay_ms: 150 }, { delay_ms: 150 }],
    });
    for (const expected of [502, 200]) {
      const started = Date.now();
      const res = await call(ctx, versionPath);
      assert.equal(res.status, expected);
      assert.ok(Date.now() - started >= 140, `answer ${expected} came early`);
    }
  });

  test('rules are used oldest first', async () => {
    await control(ctx, '/__control/script', { path_contains: '/api/', responses: [{ status: 501 }] });
    await control(ctx, '/__control/script', { path_contains: '/api/version/', responses: [{ status: 502 }] });
    assert.equal((await call(ctx, versionPath)).status, 501);
    assert.equal((await call(ctx, versionPath)).status, 502);
    assert.equal((await call(ctx, versionPath)).status, 200);
  });

  test('clearing drops every rule and its answers left, and normal service resumes', async () => {
    await control(ctx, '/__control/script', { path_contains: '/api/version/', responses: [{ status: 503 }, { status: 503 }] });
    await control(ctx, '/__control/script', { method: 'POST', path_contains: 'desktop-request', responses: [{ status: 500 }] });
    assert.equal((await call(ctx, versionPath)).status, 503);
    assert.deepEqual(await control(ctx, '/__control/script/clear'), { ok: true, dropped: 2 });
    assert.equal((await call(ctx, versionPath)).status, 200);
    assert.equal((await call(ctx, '/api/auth/desktop-request/', { method: 'POST' })).status, 200);
    assert.deepEqual(await control(ctx, '/__control/script/clear'), { ok: true, dropped: 0 });
  });

  test('malformed scripts are refused', async () => {
    const cases = [
      {},
      { path_contains: '/api/' },
      { path_contains: '/api/', responses: [] },
      { path_contains: 7, responses: [{ status: 500 }] },
      { method: 5, path_contains: '/api/', responses: [{ status: 500 }] },
      { path_contains: '/api/', responses: [null] },
      { path_contains: '/api/', responses: [{ status: 99 }] },
      { path_contains: '/api/', responses: [{ status: '500' }] },
      { path_contains: '/api/', responses: [{ status: 500, delay_ms: -1 }] },
    ];
    for (const body of cases) {
      await control(ctx, '/__control/script', body, { expectStatus: 400 });
    }
    assert.equal((await call(ctx, versionPath)).status, 200);
  });
});

describe('control API: workspace fixtures', () => {
  const ctx = useStandin();

  test('the workspace fixture gives the last user teamspaces, settings and meetings, newest first', async () => {
    const { token } = await control(ctx, '/__control/user', { is_admin: false });
    const loaded = await control(ctx, '/__control/fixtures', { name: 'workspace' });
    assert.equal(loaded.teamspaces.length, 3);
    const me = (await call(ctx, '/api/users/me/', { token })).body;
    assert.equal(me.is_admin, false);
    const settings = await call(ctx, `/api/organizations/${me.organization_id}/settings/`, { token });
    assert.equal(settings.body.teamspaces_enabled, true);
    const teamspaces = await call(ctx, '/api/teamspaces/', { token });
    assert.deepEqual(teamspaces.body.map((t) => [t.name, t.icon]), [['Product', 'rocket'], ['Customer Success', 'heart'], ['Engineering', 'code']]);
    const list = await call(ctx, '/api/meetings/?page_size=5', { token });
    assert.deepEqual(list.body.results.map((m) => [m.title, m.meeting_status]), [
      ['Weekly sync', 'pending'],
      [null, 'processing'],
      ['Customer call – Northwind', 'completed'],
      ['Design review: onboarding flow', 'completed'],
      ['Quarterly planning with finance', 'completed'],
    ]);
    await control(ctx, '/__control/fixtures', { name: '../api' }, { expectStatus: 400 });
    await control(ctx, '/__control/fixtures', { name: 'missing' }, { expectStatus: 404 });
  });
});
