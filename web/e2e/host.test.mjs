// The test host's contract as other tests and scripts rely on it: options, ready line, secret,
// IPC answers, the event stream, the fake facilities, the pages it serves and how it stops.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { requirePrerequisites, startTestHost, testHostBinary, waitFor } from './harness.mjs';

requirePrerequisites({ browser: false });

/** Reads server-sent events from the host until `count` messages (comments skipped) arrived. */
async function readEvents(url, count, { timeout = 30000 } = {}) {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), timeout);
  const response = await fetch(url, { signal: controller.signal });
  const messages = [];
  const decoder = new TextDecoder();
  let buffer = '';
  try {
    for await (const chunk of response.body) {
      buffer += decoder.decode(chunk, { stream: true });
      let end;
      while ((end = buffer.indexOf('\n\n')) >= 0) {
        const block = buffer.slice(0, end);
        buffer = buffer.slice(end + 2);
        const fields = block.split('\n').filter((l) => !l.startsWith(':'));
        if (fields.length === 0) continue;
        messages.push(Object.fromEntries(fields.map((l) => [l.slice(0, l.indexOf(':')), l.slice(l.indexOf(':') + 2)])));
        if (messages.length >= count) return { status: response.status, type: response.headers.get('content-type'), messages };
      }
    }
  } finally {
    clearTimeout(timer);
    controller.abort();
  }
  return { status: response.status, messages };
}

describe('pexalo-test-host', () => {
  let host;
  before(async () => {
    host = await startTestHost({ apiBase: 'http://127.0.0.1:9/', webBase: 'http://127.0.0.1:10' });
  });
  after(async () => {
    await host?.stop();
  });

  it('prints exactly one ready line', () => {
    const ready = host.output().split('\n').filter((l) => l.startsWith('test-host listening on '));
    assert.equal(ready.length, 1);
    assert.match(ready[0], /^test-host listening on http:\/\/127\.0\.0\.1:\d+ secret=[0-9a-f]{48}$/);
  });

  it('runs nothing without the right secret or from another origin', async () => {
    await host.clearCalls();
    for (const headers of [{ 'X-Bridge-Secret': '' }, { 'X-Bridge-Secret': `${host.secret}0` }, { Origin: 'http://evil.example' }]) {
      const { status, body } = await host.post('/ipc/set_color_theme', { theme: 'dark' }, headers);
      assert.equal(status, 403);
      assert.equal(body, 'forbidden');
    }
    const noSecret = await fetch(`${host.url}/__fake/ipc-log`, { method: 'POST', body: '{}' });
    assert.equal(noSecret.status, 403);
    assert.deepEqual(await host.calls(), []);
    assert.equal(await host.ipc('get_color_theme'), 'system');
  });

  it('answers a call whose request arrives seconds after its connection opened', { timeout: 60000 }, async () => {
    // As from a test runner busy elsewhere: the connection opens, the request follows later.
    const { port } = new URL(host.url);
    const socket = net.connect(Number(port), '127.0.0.1');
    let answer = '';
    const ended = new Promise((resolve) => {
      socket.on('data', (chunk) => (answer += chunk));
      socket.on('close', resolve);
    });
    await new Promise((resolve) => socket.once('connect', resolve));
    await new Promise((resolve) => setTimeout(resolve, 2500));
    const body = '{}';
    socket.write(
      `POST /ipc/get_color_theme HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n` +
        `X-Bridge-Secret: ${host.secret}\r\nX-Window-Label: main\r\nContent-Length: ${body.length}\r\n\r\n${body}`,
    );
    await ended;
    assert.match(answer, /^HTTP\/1\.1 200 /);
    assert.match(answer, /"system"$/);
  });

  it('answers 200 with the value and 400 with the rejection string', async () => {
    assert.equal(await host.ipc('get_current_api_url'), 'http://127.0.0.1:9');
    assert.equal(await host.ipc('get_web_app_base_url'), 'http://127.0.0.1:10');
    await host.ipc('set_color_theme', { theme: 'dark' }, 'overlay');
    assert.equal(await host.ipc('get_color_theme', {}, 'notification'), 'dark');
    const settings = JSON.parse(readFileSync(path.join(host.dataDir, 'settings.json'), 'utf8'));
    assert.equal(settings.color_theme, 'dark');

    const cases = [
      ['/ipc/no_such_command', {}, {}, 'Command no_such_command not found'],
      ['/ipc/plugin:nope|x', {}, {}, 'Command plugin:nope|x is not allowed in window main'],
      ['/ipc/get_color_theme', {}, { 'X-Window-Label': 'elsewhere' }, 'unknown window label: elsewhere'],
    ];
    for (const [pathname, body, headers, rejection] of cases) {
      const answer = await host.post(pathname, body, headers);
      assert.deepEqual(answer, { status: 400, body: rejection }, pathname);
    }
    const malformed = await fetch(`${host.url}/ipc/get_color_theme`, {
      method: 'POST',
      headers: { 'X-Bridge-Secret': host.secret },
      body: '{"theme":',
    });
    assert.equal(malformed.status, 400);
    assert.match(await malformed.json(), /^invalid args for command `get_color_theme`: the body is not JSON/);
  });

  it('logs every call with its window, and answers stand-ins in place of commands', async () => {
    await host.clearCalls();
    await host.standIns({
      is_recording: { result: true },
      get_color_theme: { error: 'store unavailable' },
      is_paused: { result: false, delay_ms: 300 },
    });
    assert.equal(await host.ipc('is_recording', {}, 'overlay'), true);
    await assert.rejects(host.ipc('get_color_theme'), (e) => e.status === 400 && e.rejection === 'store unavailable');
    const started = Date.now();
    assert.equal(await host.ipc('is_paused'), false);
    assert.ok(Date.now() - started >= 300);
    await host.standIns({});
    assert.equal(await host.ipc('get_color_theme'), 'dark');
    assert.deepEqual(
      (await host.calls()).map((c) => [c.window, c.command]),
      [
        ['overlay', 'is_recording'],
        ['main', 'get_color_theme'],
        ['main', 'is_paused'],
        ['main', 'get_color_theme'],
      ],
    );
    await assert.rejects(host.fake('commands', { set: { x: { result: 1, error: 'e' } } }), /exactly one/);
    await assert.rejects(host.fake('no-such-facility'), /400 "unknown fake facility: no-such-facility"/);
  });

  it('streams every emitted event with its target', async () => {
    const url = `${host.url}/events?secret=${host.secret}`;
    assert.equal((await fetch(`${host.url}/events?secret=wrong`)).status, 403);
    const reading = readEvents(url, 4);
    await waitFor(async () => (await host.fake('events')).subscribers >= 1, { message: 'the stream' });
    await host.ipc('plugin:event|emit', { event: 'locale-changed', payload: 'sv' }, 'notification');
    await host.ipc('plugin:event|emit_to', { target: 'ask-pexalo-panel', event: 'auth-state-changed' });
    await host.fake('events', { emit: { name: 'capture-degraded', payload: { source: 'system', text: 'a\nb' } } });
    await host.fake('deep-link', { open: ['pexalo://meetings/detail?id=7'] });
    const { status, type, messages } = await reading;
    assert.equal(status, 200);
    assert.equal(type, 'text/event-stream');
    assert.deepEqual(
      messages.map((m) => [m.event, JSON.parse(m.data)]),
      [
        ['locale-changed', { target: null, payload: 'sv' }],
        ['auth-state-changed', { target: 'ask-pexalo-panel', payload: null }],
        ['capture-degraded', { target: null, payload: { source: 'system', text: 'a\nb' } }],
        ['deep-link://new-url', { target: null, payload: ['pexalo://meetings/detail?id=7'] }],
      ],
    );
    assert.deepEqual(await host.ipc('plugin:deep-link|get_current'), ['pexalo://meetings/detail?id=7']);
    await assert.rejects(host.ipc('plugin:event|emit', { event: 'bad\nname' }), /invalid event name/);
  });

  it('scripts failures of shell operations', async () => {
    await host.fake('shell', { fail: { operation: 'emit_all', error: 'emit broke', times: 1 }, clear_calls: true });
    await assert.rejects(host.ipc('plugin:event|emit', { event: 'x' }), (e) => e.rejection === 'emit broke');
    await host.ipc('plugin:event|emit', { event: 'x' });
    const { calls } = await host.fake('shell', { calls: true });
    assert.deepEqual(calls, ['emit_all x', 'emit_all x']);
  });

  it('runs the permission commands on the scripted permission fake', async () => {
    const check = async () => [await host.ipc('check_microphone_permission'), await host.ipc('check_screen_capture_permission')];
    assert.deepEqual(await check(), [true, true]);
    const cases = [
      // [microphone, screen recording, checks before the requests, checks after them]
      ['denied', 'denied', [false, false], [false, false]],
      ['granted-after-request', 'granted-after-request', [false, false], [true, true]],
      ['granted', 'denied', [true, false], [true, false]],
    ];
    try {
      for (const [microphone, screen, before, afterRequests] of cases) {
        const label = `${microphone} / ${screen}`;
        await host.fake('permissions', { microphone, screen_capture: screen });
        assert.deepEqual(await check(), before, label);
        assert.equal(await host.ipc('trigger_microphone_permission_request'), null, label);
        assert.equal(await host.ipc('trigger_screen_capture_permission_request'), null, label);
        assert.deepEqual(await check(), afterRequests, label);
      }
      const state = await host.fake('permissions');
      assert.equal(state.microphone, 'authorized');
      assert.equal(state.screen_capture_granted, false);
      assert.deepEqual([state.microphone_requests, state.screen_capture_requests], [3, 3]);
      await host.ipc('open_microphone_settings');
      await host.ipc('open_screen_capture_settings');
      assert.deepEqual((await host.fake('permissions')).opened_settings, ['microphone', 'screen_capture']);
      await assert.rejects(host.fake('permissions', { microphone: 'maybe' }), /400 "\\"microphone\\" must be/);
      await assert.rejects(host.fake('permissions', { screen_capture: true }), /400 "\\"screen_capture\\" must be/);
    } finally {
      await host.fake('permissions', { microphone: 'granted', screen_capture: 'granted' });
    }
  });

  it('answers microphone-use detection from the scripted detector', async () => {
    const start = await host.fake('mic-detector');
    const idle = await host.ipc('trigger_manual_mic_detection');
    assert.equal(idle.is_in_use, false);
    assert.deepEqual(idle.using_processes, []);
    await host.fake('mic-detector', { in_use: [{ name: 'Zoom', pid: 4242, executable_path: '/opt/zoom/zoom' }, { name: 'Slack' }] });
    const busy = await host.ipc('trigger_manual_mic_detection');
    assert.equal(busy.is_in_use, true);
    assert.deepEqual(
      busy.using_processes.map((p) => [p.name, p.pid]),
      [
        ['Zoom', 4242],
        ['Slack', 0],
      ],
    );
    try {
      await host.fake('mic-detector', { error: 'no audio server' });
      await assert.rejects(host.ipc('trigger_manual_mic_detection'), (e) => e.rejection === 'Detection failed: Audio device error: no audio server');
      await host.fake('mic-detector', { in_use: [], fail_creation: 'no detector here' });
      await assert.rejects(host.ipc('trigger_manual_mic_detection'), (e) => /^Failed to create detector: .*no detector here$/.test(e.rejection));
      for (const body of [{ in_use: 'Zoom' }, { in_use: [{ pid: 1 }] }, { in_use: [], error: 'x' }, { fail_creation: 3 }]) {
        await assert.rejects(host.fake('mic-detector', body), /400/, JSON.stringify(body));
      }
    } finally {
      await host.fake('mic-detector', { in_use: [], fail_creation: null });
    }
    // One detector per manual detection; none when making it fails.
    const counts = await host.fake('mic-detector');
    assert.equal(counts.detectors_made - start.detectors_made, 3);
    assert.equal(counts.passes - start.passes, 3);
  });

  it('serves pages like the shell, with the extra origins in connect-src', async () => {
    const page = async (target) => {
      const response = await fetch(host.url + target);
      return { response, text: await response.text() };
    };
    const index = (await page('/')).text;
    const register = (await page('/register/index.html')).text;
    const notFound = (await page('/404.html')).text;
    assert.match(register, /<title>Register<\/title>/);
    assert.notEqual(register, index);
    assert.match(notFound, /noindex/);
    const cases = [
      ['/register', register],
      ['/register/?x=1#y', register],
      ['/made/up/three', index],
      ['/404', notFound],
      ['/%2e%2e/%2e%2e/etc/passwd', index],
      ['/..%2F..%2Fetc%2Fpasswd', index],
    ];
    for (const [target, expected] of cases) {
      const { response, text } = await page(target);
      assert.equal(response.status, 200, target);
      assert.equal(response.headers.get('content-type'), 'text/html', target);
      assert.equal(text, expected, target);
      const policy = response.headers.get('content-security-policy');
      assert.match(policy, /connect-src 'self' [^;]*http:\/\/127\.0\.0\.1:9 http:\/\/127\.0\.0\.1:10(;|$)/, target);
      assert.match(policy, /script-src 'self' 'sha256-[A-Za-z0-9+/]+=*'/, target);
    }
    const script = index.match(/src="(\/assets\/[^"]+\.js)"/)[1];
    const { response: js } = await page(script);
    assert.equal(js.headers.get('content-type'), 'text/javascript');
    assert.equal(js.headers.get('content-security-policy'), null);
  });
});

describe('pexalo-test-host command line and signals', () => {
  it('refuses bad options with exit code 2', () => {
    for (const args of [['--audio', 'alsa'], ['--port', 'x'], ['--api-base', 'ftp://x'], ['--what']]) {
      const run = spawnSync(testHostBinary(), args, { encoding: 'utf8', timeout: 60000 });
      assert.equal(run.status, 2, args.join(' '));
      assert.equal(run.stdout, '', args.join(' '));
    }
  });

  it('fails its start with 1 when --audio=pulse finds no audio server', () => {
    const run = spawnSync(testHostBinary(), ['--port', '0', '--audio=pulse'], {
      encoding: 'utf8',
      timeout: 60000,
      env: { ...process.env, PULSE_SERVER: 'unix:/nonexistent/pexalo-e2e/pulse.sock' },
    });
    assert.equal(run.status, 1);
    assert.doesNotMatch(run.stdout, /test-host listening/);
    assert.match(run.stdout + run.stderr, /--audio=pulse: the audio server does not answer/);
  });

  for (const signal of ['SIGTERM', 'SIGHUP']) {
    it(`ends with 0 on ${signal}`, async () => {
      const host = await startTestHost();
      assert.ok(existsSync(host.dataDir));
      assert.deepEqual(await host.stop(signal), { code: 0, signal: null });
    });
  }

  it('ends with 0 on SIGTERM while meeting detection runs', async () => {
    const host = await startTestHost({ signedIn: true, apiBase: 'http://127.0.0.1:9/' });
    await host.ipc('start_mic_monitoring');
    assert.equal(await host.ipc('is_mic_monitoring_active'), true);
    // The polling task pauses between passes and would poll for ever; the host must still end (the
    // harness kills it after a while, which this test would see as a signal).
    await waitFor(async () => (await host.fake('mic-detector')).passes >= 1, { message: 'a monitor pass' });
    assert.deepEqual(await host.stop('SIGTERM'), { code: 0, signal: null });
  });
});
