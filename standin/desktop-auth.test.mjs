import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { call, control, useStandin } from './harness.mjs';

describe('desktop sign-in', () => {
  const ctx = useStandin();

  const requestSignIn = async () => {
    const res = await call(ctx, '/api/auth/desktop-request/', {
      method: 'POST', headers: { 'Content-Type': 'application/json' },
    });
    assert.equal(res.status, 200);
    return res.body;
  };
  const status = (token) =>
    call(ctx, '/api/auth/desktop-status/', { method: 'POST', json: { desktop_auth_token: token } });
  const approve = (token, userToken) =>
    call(ctx, '/api/auth/desktop-approve/', { method: 'POST', token: userToken, json: { desktop_auth_token: token } });

  test('a request answers its token, approval address and lifetime, and starts pending', async () => {
    const request = await requestSignIn();
    assert.deepEqual(Object.keys(request), ['desktop_auth_token', 'auth_url', 'expires_in']);
    assert.equal(request.auth_url, `${ctx.web}/auth/desktop?code=${encodeURIComponent(request.desktop_auth_token)}`);
    assert.equal(request.expires_in, 600);
    const other = await requestSignIn();
    assert.notEqual(other.desktop_auth_token, request.desktop_auth_token);

    const res = await status(request.desktop_auth_token);
    assert.equal(res.status, 200);
    assert.deepEqual(res.body, { status: 'pending', user_token: null, user: null });
  });

  test('approval by a signed-in browser completes the request with that user\'s token', async () => {
    const { desktop_auth_token: token } = await requestSignIn();
    const { token: userToken, user } = await control(ctx, '/__control/user', { email: 'ann@example.com' });

    const refused = await approve(token, undefined);
    assert.equal(refused.status, 401);
    assert.equal((await status(token)).body.status, 'pending');

    assert.equal((await approve(token, userToken)).status, 200);
    assert.equal((await approve(token, userToken)).status, 200, 'approving twice is harmless');
    for (let i = 0; i < 2; i++) {
      const res = await status(token);
      assert.deepEqual(res.body, { status: 'completed', user_token: userToken, user });
    }
    const me = await call(ctx, '/api/users/me/', { token: (await status(token)).body.user_token });
    assert.equal(me.body.email, 'ann@example.com');
  });

  test('the control API approves as the latest test user, creating one when there is none', async () => {
    const first = await requestSignIn();
    const created = await control(ctx, '/__control/approve', { desktop_auth_token: first.desktop_auth_token });
    assert.equal(created.status, 'completed');
    assert.equal((await status(first.desktop_auth_token)).body.user_token, created.token);
    assert.equal((await call(ctx, '/api/users/me/', { token: created.token })).status, 200);

    const latest = await control(ctx, '/__control/user', {});
    const second = await requestSignIn();
    const approved = await control(ctx, '/__control/approve', { desktop_auth_token: second.desktop_auth_token });
    assert.equal(approved.token, latest.token);
    assert.deepEqual((await status(second.desktop_auth_token)).body,
      { status: 'completed', user_token: latest.token, user: latest.user });
  });

  test('a pending request expires once expires_in seconds have passed', async () => {
    const { desktop_auth_token: token, expires_in: seconds } = await requestSignIn();
    ctx.clock.advance(seconds * 1000 - 1);
    assert.equal((await status(token)).body.status, 'pending');
    ctx.clock.advance(1);
    assert.deepEqual((await status(token)).body, { status: 'expired', user_token: null, user: null });

    const { token: userToken } = await control(ctx, '/__control/user', {});
    assert.equal((await approve(token, userToken)).status, 410);
    assert.equal((await status(token)).body.status, 'expired');
  });

  test('the control API expires a pending request at once', async () => {
    const { desktop_auth_token: token } = await requestSignIn();
    assert.deepEqual(await control(ctx, '/__control/expire', { desktop_auth_token: token }),
      { desktop_auth_token: token, status: 'expired' });
    assert.equal((await status(token)).body.status, 'expired');
    await control(ctx, '/__control/approve', { desktop_auth_token: token }, { expectStatus: 410 });
  });

  test('a completed request stays completed', async () => {
    const { desktop_auth_token: token } = await requestSignIn();
    await control(ctx, '/__control/approve', { desktop_auth_token: token });
    ctx.clock.advance(3600 * 1000);
    assert.equal((await status(token)).body.status, 'completed');
    await control(ctx, '/__control/expire', { desktop_auth_token: token }, { expectStatus: 409 });
    const { token: otherUser } = await control(ctx, '/__control/user', {});
    assert.equal((await approve(token, otherUser)).status, 409);
    assert.equal((await status(token)).body.status, 'completed');
  });

  test('an unknown token reads as failed and cannot be approved or expired', async () => {
    const res = await status('no-such-token');
    assert.equal(res.status, 404);
    assert.equal(res.body.status, 'failed');
    assert.equal(res.body.user_token, null);
    assert.equal(res.body.user, null);

    await control(ctx, '/__control/approve', { desktop_auth_token: 'no-such-token' }, { expectStatus: 404 });
    await control(ctx, '/__control/expire', { desktop_auth_token: 'no-such-token' }, { expectStatus: 404 });
    const { token: userToken } = await control(ctx, '/__control/user', { email: 'only@example.com' });
    assert.equal((await approve('no-such-token', userToken)).status, 404);
    // The refused control approval created no user: the latest user is still the one made here.
    const { desktop_auth_token: token } = await requestSignIn();
    assert.equal((await control(ctx, '/__control/approve', { desktop_auth_token: token })).user.email,
      'only@example.com');
  });

  test('requests without a desktop token are refused', async () => {
    const cases = [
      ['status, empty body', '/api/auth/desktop-status/', undefined],
      ['status, empty token', '/api/auth/desktop-status/', { desktop_auth_token: '' }],
      ['status, token not a string', '/api/auth/desktop-status/', { desktop_auth_token: 7 }],
      ['approve, empty body', '/api/auth/desktop-approve/', {}],
    ];
    const { token: userToken } = await control(ctx, '/__control/user', {});
    for (const [name, path, json] of cases) {
      const res = await call(ctx, path, { method: 'POST', json, token: userToken });
      assert.equal(res.status, 400, name);
    }
    for (const path of ['/__control/approve', '/__control/expire']) {
      await control(ctx, path, {}, { expectStatus: 400 });
    }
  });
});
