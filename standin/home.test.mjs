import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { PROCESSING_MS } from './api.mjs';
import { call, control, multipartBody, useStandin } from './harness.mjs';

describe('home page endpoints', () => {
  const ctx = useStandin();

  async function user({ fixture = true } = {}) {
    const { token } = await control(ctx, '/__control/user', { name: 'Ada' });
    if (fixture) await control(ctx, '/__control/fixtures', { name: 'home' });
    return token;
  }

  test('without a connected calendar the user has none and no events; the fixture connects one', async () => {
    const bare = await user({ fixture: false });
    assert.equal((await call(ctx, '/api/users/me/', { token: bare })).body.has_calendar_integration, false);
    assert.deepEqual((await call(ctx, '/api/calendar/events/', { token: bare })).body, { events: [] });
    const token = await user();
    assert.equal((await call(ctx, '/api/users/me/', { token })).body.has_calendar_integration, true);
    const { events } = (await call(ctx, '/api/calendar/events/', { token })).body;
    assert.equal(events.length, 6);
    assert.equal(Date.parse(events[0].start_time), ctx.clock.now() + 45 * 60_000);
  });

  test('the bot is scheduled and cancelled per event; cancelling without a bot and scheduling without a link are refused', async () => {
    const token = await user();
    const post = (path, id) => call(ctx, `/api/calendar/${path}/`, { method: 'POST', token, json: { calendar_event_id: id } });
    assert.equal((await post('schedule-bot', 'ev-1')).status, 200);
    let ev1 = (await call(ctx, '/api/calendar/events/', { token })).body.events.find((e) => e.id === 'ev-1');
    assert.equal(ev1.user_scheduled, true);
    assert.ok(ev1.bot_id);
    assert.equal((await post('cancel-bot', 'ev-1')).status, 200);
    ev1 = (await call(ctx, '/api/calendar/events/', { token })).body.events.find((e) => e.id === 'ev-1');
    assert.deepEqual([ev1.user_scheduled, ev1.bot_id], [false, null]);
    assert.equal((await post('cancel-bot', 'ev-1')).status, 400);
    assert.equal((await post('schedule-bot', 'ev-4')).status, 400);
    assert.equal((await post('notify-attendees', 'nope')).status, 404);
  });

  test('calendar settings keep a boolean and refuse anything else', async () => {
    const token = await user();
    assert.deepEqual((await call(ctx, '/api/calendar/settings/', { token })).body, { auto_join_enabled: false });
    assert.equal((await call(ctx, '/api/calendar/settings/', { method: 'PATCH', token, json: { auto_join_enabled: 'yes' } })).status, 400);
    await call(ctx, '/api/calendar/settings/', { method: 'PATCH', token, json: { auto_join_enabled: true } });
    assert.deepEqual((await call(ctx, '/api/calendar/settings/', { token })).body, { auto_join_enabled: true });
  });

  test('briefs come from the fixture, an event without one gets an empty brief, an unknown event is 404', async () => {
    const token = await user();
    const brief = (id) => call(ctx, `/api/memory/brief/?event=${id}`, { token });
    assert.equal((await brief('ev-1')).body.attendees[0].entity.name, 'Grace Holloway');
    assert.deepEqual((await brief('ev-3')).body.attendees, []);
    assert.equal((await brief('nope')).status, 404);
  });

  test('an invitation needs an http(s) link and a known template or none', async () => {
    const token = await user();
    const invite = (json) => call(ctx, '/api/meetings/invite-bot/', { method: 'POST', token, json });
    assert.equal((await invite({ meeting_url: ' https://zoom.example/j/9 ' })).status, 201);
    assert.equal((await invite({ meeting_url: 'https://zoom.example/j/9', summary_template_id: 'tpl-client' })).status, 201);
    assert.equal((await invite({ meeting_url: 'javascript:alert(1)' })).status, 400);
    assert.equal((await invite({ meeting_url: 'https://zoom.example/j/9', summary_template_id: 'nope' })).status, 400);
  });

  test('an uploaded file becomes a meeting that processes, then completes; a form without audio_file is refused', async () => {
    const token = await user({ fixture: false });
    const form = multipartBody(Buffer.from('ID3 audio bytes'), { name: 'audio_file', filename: 'talk.MP3', type: 'audio/mpeg' });
    const upload = await call(ctx, '/api/meetings/upload-audio/', { method: 'POST', token, body: form.body, headers: { 'Content-Type': form.contentType } });
    assert.equal(upload.status, 201);
    assert.deepEqual([upload.body.title, upload.body.source, upload.body.meeting_status], ['talk', 'audio_upload', 'processing']);
    ctx.clock.advance(PROCESSING_MS);
    assert.equal((await call(ctx, `/api/meetings/${upload.body.id}/status/`, { token })).body.meeting_status, 'completed');
    const wrong = multipartBody(Buffer.from('x'), { name: 'file' });
    assert.equal((await call(ctx, '/api/meetings/upload-audio/', { method: 'POST', token, body: wrong.body, headers: { 'Content-Type': wrong.contentType } })).status, 400);
  });

  test('a demo meeting is stored finished and listed first', async () => {
    const token = await user({ fixture: false });
    const created = await call(ctx, '/api/meetings/', { method: 'POST', token, json: { title: 'Demo', summary: '## Hi', transcription: [] } });
    assert.deepEqual([created.status, created.body.meeting_status], [201, 'completed']);
    assert.equal((await call(ctx, '/api/meetings/', { token })).body.results[0].id, created.body.id);
    assert.equal((await call(ctx, '/api/meetings/', { method: 'POST', token, json: { title: 'x' } })).status, 400);
  });
});
