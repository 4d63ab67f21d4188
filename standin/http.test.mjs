import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { call, control, useStandin } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

// A request sent exactly as written (fetch would normalise the path).
function rawGet(base, target) {
  const { hostname, port } = new URL(base);
  return new Promise((resolve, reject) => {
    http.get({ hostname, port, path: target }, (res) => {
      let text = '';
      res.on('data', (c) => { text += c; });
      res.on('end', () => resolve({ status: res.statusCode, text }));
    }).on('error', reject);
  });
}

describe('CORS', () => {
  const ctx = useStandin();

  const origins = () => [
    ['the desktop shell', 'pexalo://localhost', true],
    ['a loopback test host', 'http://127.0.0.1:45678', true],
    ['the stand-in\'s own web origin', ctx.web, true],
    ['the own web origin by name', ctx.web.replace('127.0.0.1', 'localhost'), true],
    ['localhost on another port', 'http://localhost:1', false],
    ['loopback over https', 'https://127.0.0.1:45678', false],
    ['a host that starts like loopback', 'http://127.0.0.1.example.com:80', false],
    ['a host that starts like a loopback origin', 'http://127.0.0.1:8080.example.com', false],
    ['loopback without a port', 'http://127.0.0.1', false],
    ['another scheme', 'pexalo://elsewhere', false],
    ['an opaque origin', 'null', false],
  ];

  test('preflights are answered for the allowed origins only', async () => {
    for (const [name, origin, allowed] of origins()) {
      for (const base of [ctx.api, ctx.web]) {
        const res = await fetch(`${base}/api/meetings/x/stream-chunk/`, {
          method: 'OPTIONS',
          headers: {
            Origin: origin,
            'Access-Control-Request-Method': 'PATCH',
            'Access-Control-Request-Headers': 'authorization,content-type',
          },
        });
        assert.equal(res.status, allowed ? 204 : 403, name);
        assert.equal(res.headers.get('access-control-allow-origin'), allowed ? origin : null, name);
        if (allowed) {
          assert.match(res.headers.get('access-control-allow-methods'), /\bPATCH\b/);
          assert.equal(res.headers.get('access-control-allow-headers'), 'authorization,content-type');
        }
      }
    }
  });

  test('answers, refusals included, name an allowed origin and no other', async () => {
    const { token } = await control(ctx, '/__control/user', {});
    for (const [name, origin, allowed] of origins()) {
      for (const t of [token, undefined]) {
        const res = await call(ctx, '/api/users/me/', { token: t, headers: { Origin: origin } });
        assert.equal(res.status, t ? 200 : 401);
        assert.equal(res.headers.get('access-control-allow-origin'), allowed ? origin : null, name);
        assert.equal(res.headers.get('vary'), 'Origin');
      }
    }
  });
});

describe('authorization', () => {
  const ctx = useStandin();

  test('authenticated endpoints refuse a missing, malformed or unknown token', async () => {
    const { token } = await control(ctx, '/__control/user', {});
    const endpoints = [
      ['GET', '/api/users/me/'],
      ['POST', '/api/auth/desktop-approve/'],
      ['POST', '/api/meetings/start-stream/'],
      ['PATCH', '/api/meetings/m/stream-chunk/'],
      ['PATCH', '/api/meetings/m/process-audio/'],
      ['DELETE', '/api/meetings/m/'],
      ['GET', '/api/meetings/'],
      ['GET', '/api/meetings/m/status/'],
      ['GET', '/api/chats/'],
    ];
    const headers = [
      ['no header', undefined],
      ['another scheme', `Bearer ${token}`],
      ['no token', 'Token'],
      ['unknown token', 'Token 0000'],
      ['token with trailing junk', `Token ${token} x`],
    ];
    for (const [method, p] of endpoints) {
      for (const [name, authorization] of headers) {
        const res = await call(ctx, p, { method, headers: authorization ? { Authorization: authorization } : {} });
        assert.equal(res.status, 401, `${method} ${p}: ${name}`);
        assert.equal(res.headers.get('www-authenticate'), 'Token');
        assert.equal(typeof res.body.detail, 'string');
      }
      const ok = await call(ctx, p, { method, headers: { Authorization: `token  ${token}` } });
      assert.notEqual(ok.status, 401, `${method} ${p} with a valid token`);
    }
  });

  test('the version check and the desktop sign-in calls need no token', async () => {
    const cases = [
      ['GET', '/api/version/check/?platform=desktop&version=1.4.0-beta.1+7', undefined, 200],
      ['GET', '/api/version/check/', undefined, 400],
      ['POST', '/api/auth/desktop-request/', undefined, 200],
      ['POST', '/api/auth/desktop-status/', { desktop_auth_token: 'x' }, 404],
      ['POST', '/api/auth/login/', { email: 'a@example.com', password: 'b' }, 400],
    ];
    for (const [method, p, json, expected] of cases) {
      assert.equal((await call(ctx, p, { method, json })).status, expected, p);
    }
    const version = await call(ctx, '/api/version/check/?platform=desktop&version=1.0.0');
    assert.deepEqual(version.body, { supported: true, min_version: '0.0.0' });
  });

  test('unknown paths answer 404 and known paths with another method 405', async () => {
    const { token } = await control(ctx, '/__control/user', {});
    assert.equal((await call(ctx, '/api/nothing/', { token })).status, 404);
    assert.equal((await call(ctx, '/favicon.ico')).status, 404);
    assert.equal((await call(ctx, '/api/users/me/', { method: 'DELETE', token })).status, 405);
  });

  test('the pages\' start-up reads answer for the signed-in user', async () => {
    const { token, user } = await control(ctx, '/__control/user', {});
    const cases = [
      [`/api/organizations/${user.organization_id}/`, (b) => b.id === user.organization_id],
      [`/api/organizations/${user.organization_id}/settings/`, (b) => b.teamspaces_enabled === false],
      ['/api/chats/?agent=false', Array.isArray],
      ['/api/labels/', Array.isArray],
      ['/api/teamspaces/', Array.isArray],
      ['/api/summary-templates/', Array.isArray],
      ['/api/calendar/events/', (b) => Array.isArray(b.events)],
      ['/api/meetings/?page_size=5', (b) => Array.isArray(b.results) && b.next === null],
    ];
    for (const [p, check] of cases) {
      const res = await call(ctx, p, { token });
      assert.equal(res.status, 200, p);
      assert.ok(check(res.body), p);
    }
    assert.equal((await call(ctx, '/api/organizations/other/', { token })).status, 404);
  });
});

describe('web port', () => {
  const root = mkdtempSync(path.join(tmpdir(), 'standin-web-'));
  const webRoot = path.join(root, 'dist');
  const files = {
    'index.html': 'home',
    'login.html': 'login page',
    'auth/desktop.html': 'approval page',
    'settings/index.html': 'settings index',
    'both.html': 'both as html',
    'both/index.html': 'both as folder',
    'assets/app.js': 'console.log(1)',
  };
  for (const [name, text] of Object.entries(files)) {
    mkdirSync(path.dirname(path.join(webRoot, name)), { recursive: true });
    writeFileSync(path.join(webRoot, name), text);
  }
  writeFileSync(path.join(root, 'secret.txt'), 'outside the web root');
  after(() => rmSync(root, { recursive: true, force: true }));

  const ctx = useStandin({ webRoot });

  test('pages resolve as a static export does', async () => {
    const cases = [
      ['/', 'home', 'text/html; charset=utf-8'],
      ['/login', 'login page', 'text/html; charset=utf-8'],
      ['/login?redirectTo=%2Fauth%2Fdesktop', 'login page', 'text/html; charset=utf-8'],
      ['/auth/desktop?code=abc', 'approval page', 'text/html; charset=utf-8'],
      ['/settings', 'settings index', 'text/html; charset=utf-8'],
      ['/settings/', 'settings index', 'text/html; charset=utf-8'],
      ['/both', 'both as html', 'text/html; charset=utf-8'],
      ['/assets/app.js', 'console.log(1)', 'text/javascript; charset=utf-8'],
      ['/meetings/detail', 'home', 'text/html; charset=utf-8'],
      ['/auth', 'home', 'text/html; charset=utf-8'],
    ];
    for (const [target, text, type] of cases) {
      const res = await fetch(ctx.web + target);
      assert.equal(res.status, 200, target);
      assert.equal(await res.text(), text, target);
      assert.equal(res.headers.get('content-type'), type, target);
    }
  });

  test('no path reaches outside the web root', async () => {
    for (const target of ['/../secret.txt', '/%2e%2e/secret.txt', '/..%2fsecret.txt', '/assets/../../secret.txt']) {
      const res = await rawGet(ctx.web, target);
      assert.notEqual(res.text, 'outside the web root', target);
    }
  });

  test('serves /api/* from the same state as the API port', async () => {
    const { token } = await control(ctx, '/__control/user', {});
    const res = await call(ctx, '/api/users/me/', { token, base: ctx.web });
    assert.equal(res.status, 200);
    const signIn = await call(ctx, '/api/auth/desktop-request/', { method: 'POST', base: ctx.web });
    assert.ok(signIn.body.auth_url.startsWith(`${ctx.web}/auth/desktop?code=`));
    const status = await call(ctx, '/api/auth/desktop-status/', {
      method: 'POST', json: { desktop_auth_token: signIn.body.desktop_auth_token },
    });
    assert.equal(status.body.status, 'pending');
  });
});

describe('command line', () => {
  function start(args) {
    const child = spawn(process.execPath, [path.join(here, 'server.mjs'), ...args], {
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
    const firstLine = new Promise((resolve) => {
      let out = '';
      child.stdout.on('data', (c) => {
        out += c;
        if (out.includes('\n')) resolve(out);
      });
      child.on('exit', () => resolve(out));
    });
    return { child, exited, firstLine };
  }

  test('prints its two addresses once ready and stops cleanly on SIGTERM', async () => {
    const { child, exited, firstLine } = start(['--api-port', '0', '--web-port=0']);
    const line = await firstLine;
    const m = /^standin api=(http:\/\/127\.0\.0\.1:(\d+)) web=(http:\/\/127\.0\.0\.1:(\d+))\n$/.exec(line);
    assert.ok(m, `unexpected output ${JSON.stringify(line)}`);
    assert.notEqual(m[2], '0');
    const res = await fetch(`${m[1]}/api/version/check/?platform=desktop&version=1.0.0`);
    assert.equal(res.status, 200);
    assert.equal((await fetch(`${m[3]}/api/version/check/?platform=desktop&version=1.0.0`)).status, 200);
    child.kill('SIGTERM');
    assert.equal(await exited, 0);
  });

  test('refuses bad arguments', async () => {
    for (const args of [['--api-port', 'x'], ['--web-port', '70000'], ['--bogus', '1'], ['--api-port'],
      ['--web-root', path.join(here, 'no-such-dir')]]) {
      const { exited } = start(args);
      assert.equal(await exited, 2, args.join(' '));
    }
  });
});
