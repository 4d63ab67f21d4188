// Chats with the assistant: stored chats with messages and proposed actions, attachments, the
// approval endpoints and the streamed answer (server-sent `data: {json}` frames of the run's events,
// written in small chunks that split frames mid-way, so that clients must join them).

import { randomBytes, randomUUID } from 'node:crypto';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export const RUN_ID_HEADER = 'X-Agui-Run-Id';
export const CHAT_ID_HEADER = 'X-Agui-Chat-Id';
export const DEFAULT_CHUNK_BYTES = 48;
export const DEFAULT_CHUNK_DELAY_MS = 8;

// The run a stream plays when nothing is scripted: one answer that repeats the question.
function defaultSteps(message) {
  return [{ text: `You asked: **${message}**\n\nThis answer comes from the stand-in service.` }];
}

// Cuts `text` into about `parts` pieces (at least one).
function pieces(text, parts = 4) {
  const size = Math.max(1, Math.ceil(text.length / parts));
  const out = [];
  for (let i = 0; i < text.length; i += size) out.push(text.slice(i, i + size));
  return out.length ? out : [''];
}

export function createChats({ now, HttpError }) {
  let state;
  const reset = () => {
    state = {
      chats: new Map(), // id -> chat
      attachments: new Map(), // id -> attachment
      runs: [], // { run_id, chat_id, message, status: running|finished|cancelled|disconnected|error|dropped, cancel_requests }
      script: [], // queued runs: { steps, chunk_bytes, delay_ms }
    };
  };
  reset();

  const iso = (ms = now()) => new Date(ms).toISOString();

  // `extra`: the meeting a chat is about (`meeting_id`) and, for an agent's run on it, `agent_id`,
  // `agent_name` and `agent_run_status`.
  function newChat(user, title, extra = {}) {
    const chat = { id: randomUUID(), owner: user, title, status: 'idle', messages: [], actions: [], updated_at: iso(), ...meetingFields(extra) };
    state.chats.set(chat.id, chat);
    return chat;
  }

  function meetingFields(extra) {
    const fields = {};
    for (const key of ['meeting_id', 'agent_id', 'agent_name', 'agent_run_status']) {
      if (extra?.[key] !== undefined && extra[key] !== null) fields[key] = extra[key];
    }
    return fields;
  }

  function listView(chat) {
    return { id: chat.id, title: chat.title, updated_at: chat.updated_at, status: chat.status, ...meetingFields(chat) };
  }

  function ownChat(user, id) {
    const chat = state.chats.get(id);
    if (!chat || chat.owner !== user) throw new HttpError(404, 'Not found.');
    return chat;
  }

  function chatView(chat) {
    return {
      id: chat.id,
      title: chat.title,
      status: chat.status,
      messages: chat.messages.map((m) => ({ ...m, attachments: m.attachments.map((a) => ({ ...a })) })),
      actions: chat.actions.map((a) => ({ ...a })),
    };
  }

  function attachmentView(a) {
    return { id: a.id, file_url: a.file_url, original_filename: a.original_filename, file_type: a.file_type };
  }

  function resolveAttachments(user, ids) {
    if (ids === undefined || ids === null) return [];
    if (!Array.isArray(ids)) throw new HttpError(400, 'attachment_ids must be a list');
    return ids.map((id) => {
      const a = state.attachments.get(id);
      if (!a || a.owner !== user) throw new HttpError(400, `Unknown attachment ${id}`);
      return attachmentView(a);
    });
  }

  function addMessage(chat, role, content, extra = {}) {
    const message = { id: randomUUID(), role, content, created_at: iso(), attachments: [], ...extra };
    chat.messages.push(message);
    chat.updated_at = message.created_at;
    return message;
  }

  // The chat a send goes to: the named one, or a new one titled by the message.
  function targetChat(user, body) {
    if (typeof body?.message !== 'string' || body.message.trim() === '') throw new HttpError(400, 'message is required');
    if (body.chat_id) return ownChat(user, String(body.chat_id));
    return newChat(user, body.message.slice(0, 60), typeof body.meeting_id === 'string' ? { meeting_id: body.meeting_id } : {});
  }

  function proposeAction(chat, fields) {
    const action = {
      id: randomUUID(),
      status: fields.status ?? 'proposed',
      tool_name: fields.tool_name ?? 'update_crm_properties',
      tool_display_name: fields.tool_display_name ?? 'Update CRM properties',
      reasoning: fields.reasoning ?? '',
      proposed_input: fields.proposed_input ?? {},
      output: fields.output ?? null,
      created_at: fields.created_at ?? iso(),
      context_snapshot: {
        json_schema: fields.json_schema ?? { properties: {} },
        ui_schema: fields.ui_schema ?? {},
        form_data: fields.form_data ?? {},
        current_values: fields.current_values ?? {},
      },
    };
    chat.actions.push(action);
    return action;
  }

  // The events of a scripted run, each with what it stores in the chat once written.
  function* runEvents(run, steps, chat) {
    yield { type: 'RUN_STARTED', threadId: chat.id, runId: run.run_id };
    let n = 0;
    for (const step of steps) {
      n += 1;
      if (step.text !== undefined) {
        const messageId = `msg-${run.run_id}-${n}`;
        yield { type: 'TEXT_MESSAGE_START', messageId, role: 'assistant' };
        for (const delta of pieces(String(step.text))) yield { type: 'TEXT_MESSAGE_CONTENT', messageId, delta };
        yield { type: 'TEXT_MESSAGE_END', messageId };
      } else if (step.tool !== undefined || step.approval !== undefined) {
        const toolCallId = `call-${run.run_id}-${n}`;
        const name = step.tool ?? step.approval.tool_name ?? 'update_crm_properties';
        const args = JSON.stringify(step.args ?? step.approval?.proposed_input ?? {});
        yield { type: 'TOOL_CALL_START', toolCallId, toolCallName: name };
        for (const delta of pieces(args, 3)) yield { type: 'TOOL_CALL_ARGS', toolCallId, delta };
        yield { type: 'TOOL_CALL_END', toolCallId };
        if (step.approval !== undefined) {
          const action = proposeAction(chat, step.approval);
          yield { type: 'TOOL_CALL_RESULT', toolCallId, content: `Proposed action ${action.id}` };
        } else {
          yield { type: 'TOOL_CALL_RESULT', toolCallId, content: String(step.result ?? 'done') };
        }
      } else if (step.error !== undefined) {
        yield { type: 'RUN_ERROR', message: String(step.error) };
        return;
      } else if (step.pause_ms !== undefined) {
        yield { pause: Number(step.pause_ms) };
      } else if (step.drop) {
        yield { drop: true };
        return;
      }
    }
    yield { type: 'RUN_FINISHED', threadId: chat.id, runId: run.run_id };
  }

  // Stores the answer of a run that ended (or was cancelled) after some text: the last text is the
  // answer, the steps before it its `reasoning`.
  function storeAnswer(chat, trace) {
    const lastText = trace.findLastIndex((e) => e.text !== undefined);
    if (lastText === -1 || trace[lastText].text === '') return;
    const reasoning = trace.slice(0, lastText).map((e) => (e.text !== undefined ? { text: e.text } : { tool: e.tool, args: e.args }));
    addMessage(chat, 'assistant', trace[lastText].text, reasoning.length ? { reasoning } : {});
  }

  // POST /api/chats/stream/: answers { status, headers, stream(res) }.
  function startStream(user, body) {
    const chat = targetChat(user, body);
    const attachments = resolveAttachments(user, body.attachment_ids);
    addMessage(chat, 'user', body.message, { attachments });
    chat.status = 'processing';
    const run = { run_id: `run-${randomBytes(6).toString('hex')}`, chat_id: chat.id, message: body.message, status: 'running', cancel_requests: 0 };
    state.runs.push(run);
    const scripted = state.script.shift();
    const steps = scripted?.steps ?? defaultSteps(body.message);
    const chunkBytes = scripted?.chunk_bytes ?? DEFAULT_CHUNK_BYTES;
    const delayMs = scripted?.delay_ms ?? DEFAULT_CHUNK_DELAY_MS;

    async function stream(res) {
      const trace = [];
      const texts = new Map();
      const calls = new Map();
      let ended = 'finished';
      const closed = () => res.destroyed || res.writableEnded || run.status === 'cancelled';
      for (const event of runEvents(run, steps, chat)) {
        if (closed()) break;
        if (event.pause !== undefined) {
          // Ends early once the run is cancelled or the client went away.
          const until = Date.now() + event.pause;
          while (!closed() && Date.now() < until) await sleep(Math.min(20, until - Date.now()));
          continue;
        }
        if (event.drop) {
          ended = 'dropped';
          res.destroy();
          break;
        }
        if (event.type === 'TEXT_MESSAGE_START') {
          const entry = { text: '' };
          texts.set(event.messageId, entry);
          trace.push(entry);
        } else if (event.type === 'TEXT_MESSAGE_CONTENT') {
          texts.get(event.messageId).text += event.delta;
        } else if (event.type === 'TOOL_CALL_START') {
          const entry = { tool: event.toolCallName, args: '' };
          calls.set(event.toolCallId, entry);
          trace.push(entry);
        } else if (event.type === 'TOOL_CALL_ARGS') {
          calls.get(event.toolCallId).args += event.delta;
        } else if (event.type === 'RUN_ERROR') {
          ended = 'error';
        }
        const frame = Buffer.from(`data: ${JSON.stringify(event)}\n\n`);
        for (let i = 0; i < frame.length && !closed(); i += chunkBytes) {
          res.write(frame.subarray(i, i + chunkBytes));
          if (delayMs > 0) await sleep(delayMs);
        }
      }
      for (const entry of calls.values()) {
        try {
          entry.args = JSON.parse(entry.args);
        } catch {
          entry.args = {};
        }
      }
      if (run.status === 'cancelled') ended = 'cancelled';
      else if (ended === 'finished' && res.destroyed) ended = 'disconnected';
      run.status = ended;
      chat.status = 'idle';
      if (ended !== 'error' && ended !== 'dropped') storeAnswer(chat, trace);
      if (!res.destroyed && !res.writableEnded) res.end();
    }

    return {
      status: 200,
      headers: {
        'Content-Type': 'text/event-stream; charset=utf-8',
        'Cache-Control': 'no-cache',
        [RUN_ID_HEADER]: run.run_id,
        [CHAT_ID_HEADER]: chat.id,
        'Access-Control-Expose-Headers': `${RUN_ID_HEADER}, ${CHAT_ID_HEADER}`,
      },
      stream,
    };
  }

  const routes = [
    // `agent` ("true" / "false") keeps the chats with / without an agent; `meeting_id` those of one meeting.
    ['GET', '/api/chats/', ({ user, query }) => {
      const agent = query?.get('agent');
      const meetingId = query?.get('meeting_id');
      return {
        status: 200,
        body: [...state.chats.values()]
          .filter((c) => c.owner === user)
          .filter((c) => agent === null || agent === undefined || (agent === 'true') === (c.agent_id !== undefined))
          .filter((c) => !meetingId || c.meeting_id === meetingId)
          .sort((a, b) => b.updated_at.localeCompare(a.updated_at))
          .map(listView),
      };
    }, true],

    ['POST', '/api/chats/', ({ user, body }) => {
      const chat = targetChat(user, body);
      addMessage(chat, 'user', body.message, { attachments: resolveAttachments(user, body.attachment_ids) });
      addMessage(chat, 'assistant', `You asked: **${body.message}**`);
      return { status: 200, body: { chat_id: chat.id } };
    }, true],

    ['POST', '/api/chats/stream/', ({ user, body }) => startStream(user, body), true],

    // No trailing slash: the service's path for cancelling a run.
    ['POST', '/api/chats/stream/cancel', ({ user, body }) => {
      const runId = body?.run_id;
      if (typeof runId !== 'string' || runId === '') throw new HttpError(400, 'run_id is required');
      const run = state.runs.find((r) => r.run_id === runId);
      if (!run || state.chats.get(run.chat_id)?.owner !== user) throw new HttpError(404, 'Unknown run');
      run.cancel_requests += 1;
      // A client usually drops the connection first and then cancels.
      if (run.status === 'running' || run.status === 'disconnected') run.status = 'cancelled';
      return { status: 200, body: { run_id: runId, status: run.status } };
    }, true],

    ['POST', '/api/chats/attachments/', ({ user, parts, baseUrl }) => {
      if (!parts) throw new HttpError(400, 'Expected a multipart/form-data body');
      const file = parts.find((p) => p.name === 'file');
      if (!file) throw new HttpError(400, 'file is required');
      const id = randomUUID();
      const attachment = {
        id,
        owner: user,
        original_filename: file.filename ?? 'upload',
        file_type: file.contentType ?? 'application/octet-stream',
        file_url: `${baseUrl}/api/chats/attachments/${id}/file`,
        data: Buffer.from(file.data),
      };
      state.attachments.set(id, attachment);
      return { status: 201, body: attachmentView(attachment) };
    }, true],

    // The stored file, by its unguessable address (images load it without a token).
    ['GET', '/api/chats/attachments/:id/file', ({ params }) => {
      const a = state.attachments.get(params.id);
      if (!a) throw new HttpError(404, 'Not found.');
      return { status: 200, body: a.data, headers: { 'Content-Type': a.file_type } };
    }, false],

    ['GET', '/api/chats/:id/', ({ params, user }) => ({ status: 200, body: chatView(ownChat(user, params.id)) }), true],

    ['DELETE', '/api/chats/:id/', ({ params, user }) => {
      ownChat(user, params.id);
      state.chats.delete(params.id);
      return { status: 204, body: undefined };
    }, true],

    ['POST', '/api/chats/:id/submit/', ({ params, user, body }) => {
      const chat = ownChat(user, params.id);
      if (!Array.isArray(body?.actions)) throw new HttpError(400, 'actions must be a list');
      let executed = 0;
      let failed = 0;
      for (const item of body.actions) {
        const action = chat.actions.find((a) => a.id === item?.id);
        if (!action) throw new HttpError(400, `Unknown action ${item?.id}`);
        if (action.status !== 'proposed') continue;
        const input = item.input ?? action.proposed_input;
        if (input?.fail === true) {
          action.status = 'failed';
          action.output = { result: 'The CRM refused the change.' };
          failed += 1;
        } else {
          action.status = 'executed';
          action.output = { result: 'Updated.', input };
          executed += 1;
        }
      }
      return { status: 200, body: { executed, failed } };
    }, true],

    ['POST', '/api/chats/:id/reject/', ({ params, user, body }) => {
      const chat = ownChat(user, params.id);
      if (!Array.isArray(body?.action_ids)) throw new HttpError(400, 'action_ids must be a list');
      let rejected = 0;
      for (const id of body.action_ids) {
        const action = chat.actions.find((a) => a.id === id);
        if (action?.status === 'proposed') {
          action.status = 'rejected';
          rejected += 1;
        }
      }
      return { status: 200, body: { rejected } };
    }, true],
  ];

  return {
    routes,
    reset,
    // Control: queue scripted runs; answer the runs so far.
    scriptRun(body) {
      const runs = Array.isArray(body?.runs) ? body.runs : [body];
      for (const run of runs) {
        if (!run || !Array.isArray(run.steps)) throw new HttpError(400, 'steps must be a list');
        if (run.chunk_bytes !== undefined && !(Number.isInteger(run.chunk_bytes) && run.chunk_bytes >= 1)) {
          throw new HttpError(400, 'chunk_bytes must be a positive integer');
        }
        if (run.delay_ms !== undefined && !(Number.isFinite(run.delay_ms) && run.delay_ms >= 0)) {
          throw new HttpError(400, 'delay_ms must be a non-negative number');
        }
      }
      state.script.push(...runs.map((r) => ({ steps: r.steps, chunk_bytes: r.chunk_bytes, delay_ms: r.delay_ms })));
      return { ok: true, queued: state.script.length };
    },
    runs: () => state.runs.map((r) => ({ ...r })),
    // The chats of `user` about one meeting, as the list answers them.
    meetingChats: (user, meetingId) => [...state.chats.values()].filter((c) => c.owner === user && c.meeting_id === meetingId).map(listView),
    // Control: a chat for a user, with messages and actions as given (fixtures for page tests).
    seedChat(user, { title = 'Seeded chat', messages = [], actions = [], ...extra } = {}) {
      const chat = newChat(user, title, extra);
      for (const m of messages) {
        chat.messages.push({ id: randomUUID(), attachments: [], created_at: iso(), ...m });
      }
      for (const a of actions) proposeAction(chat, a);
      return chatView(chat);
    },
  };
}
