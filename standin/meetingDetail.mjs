// What the meeting page and the shared meeting page read of one meeting beyond the list's record:
// summary, transcript and speakers, the recording (a generated WAV file behind an expiring address),
// personal notes per user, agent runs on the meeting, the memory changes and the entities it named,
// and the public view of a meeting shared by link.

import { randomBytes } from 'node:crypto';

export const AUDIO_URL_EXPIRES_IN = 600; // seconds
export const AUDIO_SAMPLE_RATE = 8000;
const MAX_AUDIO_SECONDS = 3600;

// A mono 8-bit WAV of `seconds` of a soft tone whose pitch steps every 5 s (so a seek is audible).
export function toneWav(seconds) {
  const samples = Math.round(Math.min(Math.max(seconds, 1), MAX_AUDIO_SECONDS) * AUDIO_SAMPLE_RATE);
  const out = Buffer.alloc(44 + samples);
  out.write('RIFF', 0);
  out.writeUInt32LE(36 + samples, 4);
  out.write('WAVEfmt ', 8);
  out.writeUInt32LE(16, 16);
  out.writeUInt16LE(1, 20); // PCM
  out.writeUInt16LE(1, 22); // mono
  out.writeUInt32LE(AUDIO_SAMPLE_RATE, 24);
  out.writeUInt32LE(AUDIO_SAMPLE_RATE, 28);
  out.writeUInt16LE(1, 32);
  out.writeUInt16LE(8, 34);
  out.write('data', 36);
  out.writeUInt32LE(samples, 40);
  for (let i = 0; i < samples; i++) {
    const t = i / AUDIO_SAMPLE_RATE;
    const hz = 220 + 40 * (Math.floor(t / 5) % 6);
    out[44 + i] = 128 + Math.round(24 * Math.sin(2 * Math.PI * hz * t));
  }
  return out;
}

// Answers a byte range of `data` when the request asks for one (players seek with ranges).
function rangeAnswer(data, range, contentType) {
  const headers = { 'Content-Type': contentType, 'Accept-Ranges': 'bytes' };
  const m = /^bytes=(\d*)-(\d*)$/.exec(range ?? '');
  if (!m || (m[1] === '' && m[2] === '')) return { status: 200, body: data, headers };
  let start;
  let end;
  if (m[1] === '') {
    start = Math.max(0, data.length - Number(m[2]));
    end = data.length - 1;
  } else {
    start = Number(m[1]);
    end = m[2] === '' ? data.length - 1 : Math.min(Number(m[2]), data.length - 1);
  }
  if (start >= data.length || start > end) {
    return { status: 416, body: undefined, headers: { ...headers, 'Content-Range': `bytes */${data.length}` } };
  }
  return { status: 206, body: data.subarray(start, end + 1), headers: { ...headers, 'Content-Range': `bytes ${start}-${end}/${data.length}` } };
}

const EMPTY_DIFF = { status: 'ready', new_entities: [], new_claims: [], updated: [], resolved: [], contradictions: [] };

export function createMeetingDetail({ HttpError, chats, findAgent }) {
  let notes; // `${user id}\n${meeting id}` -> note
  let audio; // token -> { meeting, data }
  const reset = () => {
    notes = new Map();
    audio = new Map();
  };
  reset();

  const json = (status, body) => ({ status, body });
  const clone = (v) => (v === undefined ? undefined : JSON.parse(JSON.stringify(v)));

  // The detail of a meeting: a fixture's `detail`, or an empty one for a recorded meeting.
  function detailOf(meeting) {
    meeting.detail ??= {};
    const d = meeting.detail;
    d.speakers ??= [];
    d.transcript ??= [];
    d.summary ??= null;
    d.summary_stale ??= false;
    d.summary_template_id ??= null;
    d.has_audio ??= false;
    d.nextSpeaker ??= d.speakers.reduce((n, s) => Math.max(n, Number(s.id) || 0), 0) + 1;
    return d;
  }

  // The fields the meeting page reads beyond the list's record.
  function view(meeting) {
    const d = detailOf(meeting);
    return {
      created_by: d.created_by ?? meeting.owner.name,
      summary: meeting.summary_status === 'completed' ? d.summary : null,
      summary_stale: d.summary_stale,
      summary_template_id: d.summary_template_id,
      has_audio: d.has_audio,
      speakers: clone(d.speakers),
      transcript: meeting.meeting_status === 'completed' ? clone(d.transcript) : [],
    };
  }

  // Fixture agent runs: chats of the user about the meeting, each named after an agent of the fixture.
  function loadAgentRuns(user, meeting) {
    for (const run of detailOf(meeting).agent_runs ?? []) {
      const agent = findAgent(user, run.agent);
      chats.seedChat(user, {
        title: run.title ?? agent?.name ?? 'Agent run',
        messages: run.messages ?? [],
        actions: run.actions ?? [],
        meeting_id: meeting.id,
        agent_id: agent?.id ?? run.agent,
        agent_name: agent?.name ?? run.agent_name ?? null,
        agent_run_status: run.agent_run_status ?? 'completed',
      });
    }
  }

  function routes({ ownMeeting, visibleMeeting, meetingView, findMeeting, setLabels }) {
    const full = (meeting) => ({ ...meetingView(meeting), ...view(meeting) });
    const speaker = (d, id) => {
      const found = d.speakers.find((s) => String(s.id) === String(id));
      if (!found) throw new HttpError(404, 'Unknown speaker.');
      return found;
    };
    const noteKey = (user, meeting) => `${user.id}\n${meeting.id}`;

    return [
      ['GET', '/api/meetings/:id/', ({ params, user }) => json(200, full(visibleMeeting(user, params.id))), true],

      ['PATCH', '/api/meetings/:id/', ({ params, user, body }) => {
        const meeting = ownMeeting(user, params.id);
        const d = detailOf(meeting);
        if (body === null || typeof body !== 'object' || Array.isArray(body)) throw new HttpError(400, 'the body must be a JSON object');
        if (body.title !== undefined) {
          if (typeof body.title !== 'string' || body.title.trim() === '' || body.title.length > 255) throw new HttpError(400, 'title must be 1 to 255 characters');
          meeting.title = body.title;
        }
        if (body.summary_structure_template !== undefined) d.summary_template_id = body.summary_structure_template;
        if (body.labels !== undefined) setLabels(meeting, body.labels);
        return json(200, full(meeting));
      }, true],

      ['GET', '/api/meetings/:id/summary-status/', ({ params, user }) => json(200, { summary_status: visibleMeeting(user, params.id).summary_status }), true],

      ['POST', '/api/meetings/:id/summary/', ({ params, user, body }) => {
        const meeting = ownMeeting(user, params.id);
        const d = detailOf(meeting);
        d.summary_template_id = body?.summary_template_id ?? null;
        d.summary_stale = false;
        return json(200, full(meeting));
      }, true],

      ['POST', '/api/meetings/:id/summary/dismiss-stale/', ({ params, user }) => {
        const meeting = ownMeeting(user, params.id);
        detailOf(meeting).summary_stale = false;
        return json(200, full(meeting));
      }, true],

      ['PATCH', '/api/meetings/:id/update-speaker/', ({ params, user, body }) => {
        const d = detailOf(ownMeeting(user, params.id));
        if (typeof body?.name !== 'string' || body.name.trim() === '') throw new HttpError(400, 'name is required');
        speaker(d, body?.speaker_id).name = body.name;
        return json(200, { ok: true });
      }, true],

      ['POST', '/api/meetings/:id/create-speaker/', ({ params, user, body }) => {
        const d = detailOf(ownMeeting(user, params.id));
        if (typeof body?.name !== 'string' || body.name.trim() === '') throw new HttpError(400, 'name is required');
        const created = { id: d.nextSpeaker++, name: body.name };
        d.speakers.push(created);
        return json(201, { ...created });
      }, true],

      ['PATCH', '/api/meetings/:id/update-segment/', ({ params, user, body }) => {
        const d = detailOf(ownMeeting(user, params.id));
        const segment = d.transcript.find((s) => String(s.id) === String(body?.id));
        if (!segment) throw new HttpError(404, 'Unknown segment.');
        speaker(d, body?.speaker_id);
        segment.speaker_id = body.speaker_id;
        return json(200, { ...segment });
      }, true],

      ['GET', '/api/meetings/:id/audio-url/', ({ params, user, baseUrl }) => {
        const meeting = visibleMeeting(user, params.id);
        const d = detailOf(meeting);
        if (!d.has_audio) throw new HttpError(404, 'This meeting has no recording.');
        const token = randomBytes(16).toString('hex');
        audio.set(token, meeting);
        return json(200, { audio_url: `${baseUrl}/api/meetings/${meeting.id}/audio/${token}.wav`, expires_in: AUDIO_URL_EXPIRES_IN });
      }, true],

      // The recording by its unguessable address (an audio element loads it without a token).
      ['GET', '/api/meetings/:id/audio/:file', ({ params, range }) => {
        const token = /^([0-9a-f]{32})\.wav$/.exec(params.file)?.[1];
        const meeting = token ? audio.get(token) : undefined;
        if (!meeting || meeting.id !== params.id) throw new HttpError(404, 'Not found.');
        const d = detailOf(meeting);
        d.wav ??= toneWav(d.audio_seconds ?? 120);
        return rangeAnswer(d.wav, range, 'audio/wav');
      }, false],

      ['GET', '/api/meetings/:id/personal-notes/me/', ({ params, user }) => {
        const meeting = visibleMeeting(user, params.id);
        const note = notes.get(noteKey(user, meeting)) ?? (meeting.owner === user ? detailOf(meeting).note : undefined);
        return json(200, clone(note ?? { content: [], include_in_summary: false }));
      }, true],

      ['PATCH', '/api/meetings/:id/personal-notes/me/', ({ params, user, body }) => {
        const meeting = visibleMeeting(user, params.id);
        const key = noteKey(user, meeting);
        const before = notes.get(key) ?? clone(meeting.owner === user ? detailOf(meeting).note : undefined) ?? { content: [], include_in_summary: false };
        if (body?.content !== undefined && !Array.isArray(body.content)) throw new HttpError(400, 'content must be a list of blocks');
        if (body?.include_in_summary !== undefined && typeof body.include_in_summary !== 'boolean') throw new HttpError(400, 'include_in_summary must be true or false');
        const note = {
          content: body?.content ?? before.content,
          include_in_summary: body?.include_in_summary ?? before.include_in_summary,
        };
        notes.set(key, note);
        return json(200, clone(note));
      }, true],

      ['GET', '/api/meetings/:id/agent-status/', ({ params, user }) => json(200, { status: detailOf(visibleMeeting(user, params.id)).agent_status ?? 'idle' }), true],

      // Runs an agent on the meeting: its chat, or 409 when the agent already has one for the meeting.
      ['POST', '/api/meetings/:id/run-agent/', ({ params, user, body }) => {
        const meeting = visibleMeeting(user, params.id);
        const agent = findAgent(user, body?.agent_id);
        if (!agent) throw new HttpError(400, 'Unknown agent.');
        if (chats.meetingChats(user, meeting.id).some((c) => String(c.agent_id) === String(agent.id))) {
          throw new HttpError(409, 'This agent already ran on this meeting.');
        }
        const chat = chats.seedChat(user, {
          title: agent.name,
          messages: [{ role: 'assistant', content: `**${agent.name}** ran on this meeting.` }],
          meeting_id: meeting.id,
          agent_id: agent.id,
          agent_name: agent.name,
          agent_run_status: 'completed',
        });
        return json(201, chats.meetingChats(user, meeting.id).find((c) => c.id === chat.id));
      }, true],

      ['GET', '/api/memory/meetings/:id/diff/', ({ params, user }) => json(200, clone(detailOf(visibleMeeting(user, params.id)).diff ?? EMPTY_DIFF)), true],

      ['GET', '/api/memory/meetings/:id/entities/', ({ params, user }) => json(200, clone(detailOf(visibleMeeting(user, params.id)).entities ?? [])), true],

      // The public view: only for a meeting shared with anyone who has the link; no sign-in needed.
      ['GET', '/api/meetings/:id/shared/', ({ params }) => {
        const meeting = findMeeting(params.id);
        if ((meeting.general_access ?? 'restricted') !== 'anyone_with_link') throw new HttpError(403, 'This meeting is not shared.');
        const v = view(meeting);
        return json(200, {
          title: meeting.title,
          created_at: meeting.created_at,
          duration_min: meeting.duration_min,
          created_by: v.created_by,
          summary: v.summary,
          speakers: v.speakers,
          transcript: v.transcript,
        });
      }, false],
    ];
  }

  return { routes, view, reset, loadAgentRuns };
}
