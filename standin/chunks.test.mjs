import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { PROCESSING_MS } from './api.mjs';
import { call, control, multipartBody, pcm, requestLog, useStandin } from './harness.mjs';
import { MultipartError, multipartBoundary, parseMultipart } from './multipart.mjs';

describe('multipart parsing', () => {
  test('finds the boundary of a multipart/form-data type only', () => {
    const cases = [
      ['multipart/form-data; boundary=abc', 'abc'],
      ['Multipart/Form-Data;boundary="a b;c"', 'a b;c'],
      ['multipart/form-data; charset=utf-8; boundary=----X', '----X'],
      ['multipart/form-data', null],
      ['multipart/form-data; boundary=', null],
      [`multipart/form-data; boundary=${'x'.repeat(71)}`, null],
      ['multipart/mixed; boundary=abc', null],
      ['application/json', null],
      [undefined, null],
    ];
    for (const [header, expected] of cases) assert.equal(multipartBoundary(header), expected, header);
  });

  test('keeps every byte of the part data, including CR, LF and boundary look-alikes', () => {
    const boundary = 'XyZ';
    const data = Buffer.concat([
      Buffer.from([0x00, 0x0d, 0x0a, 0x2d, 0x2d, 0xff]),
      Buffer.from('--XyZ in the middle\r\n-XyZ\r\n--Xy'),
      Buffer.from([0x0d, 0x0a, 0x0d, 0x0a]),
    ]);
    const { body } = multipartBody(data, { boundary });
    const [part] = parseMultipart(body, boundary);
    assert.equal(part.name, 'audio');
    assert.equal(part.filename, 'audio.raw');
    assert.equal(part.contentType, 'audio/x-raw');
    assert.ok(part.data.equals(data));
  });

  test('reads preamble, padding, empty parts and several parts', () => {
    const body = Buffer.from(
      'preamble line\r\n' +
      '--b \t\r\nContent-Disposition: form-data; name="first"\r\n\r\none\r\n' +
      '--b\r\nContent-Disposition: form-data; name="empty"; filename="e.raw"\r\n\r\n\r\n' +
      '--b\r\n\r\nno headers\r\n' +
      '--b--\r\nepilogue');
    const parts = parseMultipart(body, 'b');
    assert.deepEqual(parts.map((p) => [p.name, p.filename, p.data.toString()]), [
      ['first', null, 'one'],
      ['empty', 'e.raw', ''],
      [null, null, 'no headers'],
    ]);
  });

  test('refuses malformed bodies', () => {
    const cases = [
      ['no boundary at all', 'just text'],
      ['boundary line not ended', '--bgarbage'],
      ['headers never end', '--b\r\nContent-Disposition: form-data; name="a"\r\n'],
      ['part never closed', '--b\r\nContent-Disposition: form-data; name="a"\r\n\r\ndata'],
      ['header without colon', '--b\r\nnot a header\r\n\r\ndata\r\n--b--'],
    ];
    for (const [name, text] of cases) {
      assert.throws(() => parseMultipart(Buffer.from(text), 'b'), MultipartError, name);
    }
  });
});

describe('recording upload', () => {
  const ctx = useStandin();

  async function startMeeting(token) {
    const res = await call(ctx, '/api/meetings/start-stream/', {
      method: 'POST', token, json: { stream_source: 'desktop_recording' },
    });
    assert.equal(res.status, 201);
    assert.equal(typeof res.body.transcription_id, 'string');
    return res.body.transcription_id;
  }

  const upload = (token, id, body, contentType) => call(ctx, `/api/meetings/${id}/stream-chunk/`, {
    method: 'PATCH', token, body, headers: contentType ? { 'Content-Type': contentType } : {},
  });

  test('a chunk is decoded as 16-bit samples and its PCM kept byte for byte', async () => {
    const { token } = await control(ctx, '/__control/user', {});
    const id = await startMeeting(token);
    // Values whose bytes are CR, LF and '-' check that the body is handled as binary.
    const samples = [0, 1, -1, 32767, -32767, -32768, 0x0a0d, 0x2d2d, 0x0d0a, -12345];
    const { body, contentType } = multipartBody(pcm(samples));
    assert.equal((await upload(token, id, body, contentType)).status, 200);

    // The client's own multipart encoder, with a boundary of its choosing.
    const full = pcm(Array.from({ length: 480000 }, (_, i) => (i * 7919) % 65536 - 32768));
    const form = new FormData();
    form.append('audio', new Blob([full], { type: 'audio/x-raw' }), 'audio.raw');
    const res = await fetch(`${ctx.api}/api/meetings/${id}/stream-chunk/`, {
      method: 'PATCH', headers: { Authorization: `Token ${token}` }, body: form,
    });
    assert.equal(res.status, 200);

    const log = await requestLog(ctx);
    assert.deepEqual(log.map(({ method, status, samples: n }) => [method, status, n]), [
      ['POST', 201, null], ['PATCH', 200, samples.length], ['PATCH', 200, 480000],
    ]);
    assert.equal(log[1].path, `/api/meetings/${id}/stream-chunk/`);
    const first = Buffer.from(await (await fetch(`${ctx.api}/__control/requests/1/pcm`)).arrayBuffer());
    assert.ok(first.equals(pcm(samples)));
    const second = await fetch(`${ctx.api}/__control/requests/2/pcm`);
    assert.equal(second.headers.get('content-type'), 'application/octet-stream');
    assert.ok(Buffer.from(await second.arrayBuffer()).equals(full));
    for (const index of [0, 3, 99]) {
      assert.equal((await fetch(`${ctx.api}/__control/requests/${index}/pcm`)).status, 404, `index ${index}`);
    }
  });

  test('an empty chunk counts zero samples', async () => {
    const { token } = await control(ctx, '/__control/user', {});
    const id = await startMeeting(token);
    const { body, contentType } = multipartBody(Buffer.alloc(0));
    assert.equal((await upload(token, id, body, contentType)).status, 200);
    assert.equal((await requestLog(ctx))[1].samples, 0);
    assert.equal((await fetch(`${ctx.api}/__control/requests/1/pcm`)).status, 200);
  });

  test('a scripted refusal still logs the uploaded samples', async () => {
    const { token } = await control(ctx, '/__control/user', {});
    const id = await startMeeting(token);
    await control(ctx, '/__control/script', {
      method: 'PATCH', path_contains: '/stream-chunk/', responses: [{ status: 503 }],
    });
    const { body, contentType } = multipartBody(pcm([5, 6, 7]));
    assert.equal((await upload(token, id, body, contentType)).status, 503);
    assert.equal((await upload(token, id, body, contentType)).status, 200);
    assert.deepEqual((await requestLog(ctx)).slice(1).map((e) => [e.status, e.samples]), [[503, 3], [200, 3]]);
  });

  test('refuses uploads that are not a well-formed audio part', async () => {
    const { token } = await control(ctx, '/__control/user', {});
    const id = await startMeeting(token);
    const odd = multipartBody(Buffer.from([1, 2, 3]));
    const otherField = multipartBody(pcm([1]), { name: 'file' });
    const cases = [
      ['odd byte count', odd.body, odd.contentType, 400],
      ['no audio field', otherField.body, otherField.contentType, 400],
      ['JSON instead of a form', JSON.stringify({ audio: [] }), 'application/json', 400],
      ['multipart without boundary', 'x', 'multipart/form-data', 400],
      ['unterminated form', '--b\r\n\r\nabc', 'multipart/form-data; boundary=b', 400],
    ];
    for (const [name, body, contentType, expected] of cases) {
      assert.equal((await upload(token, id, body, contentType)).status, expected, name);
    }
    assert.deepEqual((await requestLog(ctx)).slice(1).map((e) => e.samples), [null, null, null, null, null]);

    const good = multipartBody(pcm([1, 2]));
    const foreign = await control(ctx, '/__control/user', {});
    assert.equal((await upload(undefined, id, good.body, good.contentType)).status, 401);
    assert.equal((await upload(foreign.token, id, good.body, good.contentType)).status, 404);
    assert.equal((await upload(token, 'no-such-meeting', good.body, good.contentType)).status, 404);
  });

  test('a meeting goes from pending through processing to completed, and can be deleted', async () => {
    const { token } = await control(ctx, '/__control/user', {});
    const id = await startMeeting(token);
    const status = async () => (await call(ctx, `/api/meetings/${id}/status/`, { token })).body;
    const chunk = multipartBody(pcm(new Array(16000 * 6).fill(100)));

    const meeting = (await call(ctx, `/api/meetings/${id}/`, { token })).body;
    assert.equal(meeting.source, 'desktop_recording');
    assert.equal(meeting.meeting_status, 'pending');
    assert.equal(meeting.audio_file_transcription_status, 'pending');
    assert.equal((await upload(token, id, chunk.body, chunk.contentType)).status, 200);

    // The desktop client sends process-audio without a body, the pages with {}.
    const processed = await call(ctx, `/api/meetings/${id}/process-audio/`, { method: 'PATCH', token });
    assert.equal(processed.status, 200);
    assert.equal((await call(ctx, `/api/meetings/${id}/process-audio/`, { method: 'PATCH', token, json: {} })).status, 200);
    assert.equal((await status()).meeting_status, 'processing');
    assert.equal((await upload(token, id, chunk.body, chunk.contentType)).status, 409);
    assert.equal((await call(ctx, `/api/meetings/${id}/`, { token })).body.duration_min, 0.1);

    ctx.clock.advance(PROCESSING_MS);
    assert.deepEqual(await status(), {
      meeting_status: 'completed', audio_file_transcription_status: 'completed', summary_status: 'completed',
    });

    assert.equal((await call(ctx, `/api/meetings/${id}/`, { method: 'DELETE', token })).status, 204);
    for (const [method, path] of [['GET', `/api/meetings/${id}/`], ['DELETE', `/api/meetings/${id}/`],
      ['PATCH', `/api/meetings/${id}/process-audio/`]]) {
      assert.equal((await call(ctx, path, { method, token })).status, 404, `${method} ${path}`);
    }
  });

  test('the owner sets who may open a running meeting; bad values and other users are refused', async () => {
    const { token } = await control(ctx, '/__control/user', {});
    const id = await startMeeting(token);
    const teamspace = await control(ctx, '/__control/teamspace', { name: 'Sales' });
    const share = (json, as = token) => call(ctx, `/api/meetings/${id}/share/`, { method: 'PATCH', token: as, json });

    const shared = await share({ general_access: 'teamspace', teamspace_id: teamspace.id });
    assert.equal(shared.status, 200);
    assert.deepEqual(shared.body, { general_access: 'teamspace', teamspace, shared_with: [] });
    const meeting = (await call(ctx, `/api/meetings/${id}/`, { token })).body;
    assert.equal(meeting.general_access, 'teamspace');
    assert.deepEqual(meeting.shared_teamspace, teamspace);

    for (const json of [{ general_access: 'everyone' }, { teamspace_id: 'no-such-teamspace' }, ['restricted']]) {
      assert.equal((await share(json)).status, 400, JSON.stringify(json));
    }
    const foreign = await control(ctx, '/__control/user', {});
    assert.equal((await share({ general_access: 'restricted' }, foreign.token)).status, 403);
    assert.equal((await call(ctx, `/api/meetings/${id}/`, { token })).body.general_access, 'teamspace');
  });

  test('a session start needs a stream source', async () => {
    const { token } = await control(ctx, '/__control/user', {});
    for (const json of [undefined, {}, { stream_source: 3 }]) {
      const res = await call(ctx, '/api/meetings/start-stream/', { method: 'POST', token, json });
      assert.equal(res.status, 400, JSON.stringify(json));
    }
    const broken = await call(ctx, '/api/meetings/start-stream/', {
      method: 'POST', token, body: '{', headers: { 'Content-Type': 'application/json' },
    });
    assert.equal(broken.status, 400);
  });

  test('the meeting list shows the user\'s meetings newest first, in cursor pages', async () => {
    const { token } = await control(ctx, '/__control/user', {});
    const ids = [];
    for (let i = 0; i < 5; i++) ids.push(await startMeeting(token));
    const other = await control(ctx, '/__control/user', {});
    await startMeeting(other.token);

    const seen = [];
    let path = '/api/meetings/?page_size=2';
    while (path) {
      const res = await call(ctx, path, { token });
      assert.equal(res.status, 200);
      seen.push(res.body.results.map((m) => m.id));
      path = res.body.next ? new URL(res.body.next).pathname + new URL(res.body.next).search : null;
      if (res.body.next) assert.equal(new URL(res.body.next).searchParams.get('page_size'), '2');
    }
    assert.deepEqual(seen, [[ids[4], ids[3]], [ids[2], ids[1]], [ids[0]]]);
    assert.equal((await call(ctx, '/api/meetings/?cursor=bogus', { token })).status, 400);
    assert.deepEqual((await call(ctx, '/api/meetings/?search=standup', { token })).body, { results: [], next: null });
  });
});
