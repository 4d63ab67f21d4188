import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { call, control, multipartBody, useStandin } from './harness.mjs';

// Reads a stream answer chunk by chunk: the raw chunks and the events of the joined frames.
async function readStream(res, { onChunk } = {}) {
  const chunks = [];
  const decoder = new TextDecoder();
  const reader = res.body.getReader();
  let text = '';
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    const piece = decoder.decode(value, { stream: true });
    chunks.push(piece);
    text += piece;
    await onChunk?.(text);
  }
  const events = text
    .split('\n\n')
    .filter((f) => f.startsWith('data: '))
    .map((f) => JSON.parse(f.slice(6)));
  return { chunks, events, text };
}

function stream(ctx, token, json, headers = {}) {
  return fetch(`${ctx.api}/api/chats/stream/`, {
    method: 'POST',
    headers: { Authorization: `Token ${token}`, 'Content-Type': 'application/json', ...headers },
    body: JSON.stringify(json),
  });
}

describe('chats: streamed answers', () => {
  const ctx = useStandin();

  test('a scripted run streams its events in chunks that split frames, and the chat keeps the turn', async () => {
    const { token } = await control(ctx, '/__control/user');
    await control(ctx, '/__control/chat-run', {
      chunk_bytes: 40,
      delay_ms: 3,
      steps: [
        { text: 'Looking up the deal.' },
        { tool: 'search_crm_records', args: { query: 'Acme' }, result: '1 record' },
        { approval: { tool_name: 'update_crm_properties', tool_display_name: 'Update deal', proposed_input: { properties: { stage: 'won' } } } },
        { text: 'I proposed moving **Acme** to won.' },
      ],
    });
    const res = await stream(ctx, token, { message: 'Close Acme', thread_id: 't-1' }, { Origin: 'http://127.0.0.1:4000' });
    assert.equal(res.status, 200);
    const runId = res.headers.get('x-agui-run-id');
    const chatId = res.headers.get('x-agui-chat-id');
    assert.match(runId, /^run-/);
    assert.equal(res.headers.get('access-control-expose-headers'), 'X-Agui-Run-Id, X-Agui-Chat-Id');
    assert.equal(res.headers.get('access-control-allow-origin'), 'http://127.0.0.1:4000');

    const { chunks, events } = await readStream(res);
    assert.ok(chunks.some((c) => !c.endsWith('\n\n')), 'some chunk ends inside a frame');
    assert.deepEqual(events.map((e) => e.type).filter((t, i, all) => t !== all[i - 1]), [
      'RUN_STARTED',
      'TEXT_MESSAGE_START', 'TEXT_MESSAGE_CONTENT', 'TEXT_MESSAGE_END',
      'TOOL_CALL_START', 'TOOL_CALL_ARGS', 'TOOL_CALL_END', 'TOOL_CALL_RESULT',
      'TOOL_CALL_START', 'TOOL_CALL_ARGS', 'TOOL_CALL_END', 'TOOL_CALL_RESULT',
      'TEXT_MESSAGE_START', 'TEXT_MESSAGE_CONTENT', 'TEXT_MESSAGE_END',
      'RUN_FINISHED',
    ]);
    const args = events.filter((e) => e.type === 'TOOL_CALL_ARGS' && e.toolCallId.endsWith('-2')).map((e) => e.delta).join('');
    assert.deepEqual(JSON.parse(args), { query: 'Acme' });

    const chat = (await call(ctx, `/api/chats/${chatId}/`, { token })).body;
    assert.equal(chat.status, 'idle');
    assert.deepEqual(chat.messages.map((m) => [m.role, m.content]), [
      ['user', 'Close Acme'],
      ['assistant', 'I proposed moving **Acme** to won.'],
    ]);
    assert.deepEqual(chat.messages[1].reasoning, [
      { text: 'Looking up the deal.' },
      { tool: 'search_crm_records', args: { query: 'Acme' } },
      { tool: 'update_crm_properties', args: { properties: { stage: 'won' } } },
    ]);
    assert.equal(chat.actions.length, 1);
    assert.equal(chat.actions[0].status, 'proposed');
    assert.equal(chat.actions[0].tool_display_name, 'Update deal');
  });

  test('a cancel with the run id ends the stream early, once logged, and keeps the answer so far', async () => {
    const { token } = await control(ctx, '/__control/user');
    await control(ctx, '/__control/chat-run', {
      delay_ms: 0,
      steps: [{ text: 'Partial answer' }, { pause_ms: 5000 }, { text: 'never sent' }],
    });
    const started = Date.now();
    const res = await stream(ctx, token, { message: 'Long one' });
    const runId = res.headers.get('x-agui-run-id');
    let cancelled = false;
    const { events } = await readStream(res, {
      onChunk: async (text) => {
        if (!cancelled && text.includes('TEXT_MESSAGE_END')) {
          cancelled = true;
          const answer = await call(ctx, '/api/chats/stream/cancel', { method: 'POST', token, json: { run_id: runId } });
          assert.equal(answer.status, 200);
        }
      },
    });
    assert.ok(Date.now() - started < 4000, 'the pause was cut short');
    assert.ok(!events.some((e) => e.type === 'RUN_FINISHED'));
    const runs = await (await fetch(`${ctx.api}/__control/chat-runs`)).json();
    assert.deepEqual(runs.map((r) => [r.run_id, r.status, r.cancel_requests]), [[runId, 'cancelled', 1]]);
    const chat = (await call(ctx, `/api/chats/${runs[0].chat_id}/`, { token })).body;
    assert.deepEqual(chat.messages.map((m) => m.content), ['Long one', 'Partial answer']);
  });

  test('an error step ends the run with RUN_ERROR; an unknown run cannot be cancelled', async () => {
    const { token } = await control(ctx, '/__control/user');
    await control(ctx, '/__control/chat-run', { steps: [{ error: 'Model overloaded' }] });
    const { events } = await readStream(await stream(ctx, token, { message: 'x' }));
    assert.deepEqual(events.at(-1), { type: 'RUN_ERROR', message: 'Model overloaded' });
    assert.equal((await call(ctx, '/api/chats/stream/cancel', { method: 'POST', token, json: { run_id: 'run-nope' } })).status, 404);
    assert.equal((await call(ctx, '/api/chats/stream/cancel', { method: 'POST', token, json: {} })).status, 400);
  });
});

describe('chats: attachments and actions', () => {
  const ctx = useStandin();

  test('an uploaded attachment goes with a message and its file is served by address', async () => {
    const { token } = await control(ctx, '/__control/user');
    const { body, contentType } = multipartBody(Buffer.from('hello'), { name: 'file', filename: 'notes.txt', type: 'text/plain' });
    const up = await call(ctx, '/api/chats/attachments/', { method: 'POST', token, body, headers: { 'Content-Type': contentType } });
    assert.equal(up.status, 201);
    assert.deepEqual(Object.keys(up.body).sort(), ['file_type', 'file_url', 'id', 'original_filename']);
    assert.equal(up.body.original_filename, 'notes.txt');
    assert.equal(await (await fetch(up.body.file_url)).text(), 'hello');
    const { chat_id } = (await call(ctx, '/api/chats/', { method: 'POST', token, json: { message: 'see file', attachment_ids: [up.body.id] } })).body;
    const chat = (await call(ctx, `/api/chats/${chat_id}/`, { token })).body;
    assert.deepEqual(chat.messages[0].attachments, [up.body]);
  });

  test('submit executes proposed actions (an input asking to fail fails), reject rejects them', async () => {
    const { token } = await control(ctx, '/__control/user');
    const seeded = await control(ctx, '/__control/chat', {
      actions: [{ tool_name: 'add_crm_note' }, { tool_name: 'update_deal_stage' }, { tool_name: 'update_crm_properties' }],
    });
    const [a, b, c] = seeded.actions.map((x) => x.id);
    const submit = await call(ctx, `/api/chats/${seeded.id}/submit/`, {
      method: 'POST', token, json: { actions: [{ id: a }, { id: b, input: { fail: true } }] },
    });
    assert.deepEqual(submit.body, { executed: 1, failed: 1 });
    assert.deepEqual((await call(ctx, `/api/chats/${seeded.id}/reject/`, { method: 'POST', token, json: { action_ids: [a, c] } })).body, { rejected: 1 });
    const chat = (await call(ctx, `/api/chats/${seeded.id}/`, { token })).body;
    assert.deepEqual(chat.actions.map((x) => x.status), ['executed', 'failed', 'rejected']);
    const other = await control(ctx, '/__control/user');
    assert.equal((await call(ctx, `/api/chats/${seeded.id}/`, { token: other.token })).status, 404);
  });
});
