// The service's HTTP API held in memory: users and their tokens, desktop sign-in requests,
// meetings recorded through the transcription endpoints, and the list endpoints the pages read.

import { randomBytes, randomUUID } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { createAccount } from './account.mjs';
import { createAgents } from './agents.mjs';
import { createChats } from './chats.mjs';
import { createMeetingDetail } from './meetingDetail.mjs';
import { createHome } from './home.mjs';
import { createMemory } from './memory.mjs';
import { createSharing } from './sharing.mjs';
import { pageOf } from './paging.mjs';
import { createTeams } from './teams.mjs';
import { createTemplates } from './templates.mjs';

export const DEFAULT_PASSWORD = 'pexalo-test';
export const DESKTOP_AUTH_EXPIRES_IN = 600; // seconds
export const PROCESSING_MS = 5000; // a processed meeting reads "completed" this long after process-audio
export const SAMPLE_RATE = 16000;
const MIN_VERSION = '0.0.0';
const DEFAULT_FEATURE_FLAGS = {
  ask_pexalo_panel: true,
  ask_pexalo_streaming: false,
  graph_view: false,
  open_loops: false,
  entity_pages: false,
  pre_meeting_brief: false,
  memory_diff: false,
};

export class HttpError extends Error {
  constructor(status, detail, extra = {}) {
    super(detail);
    this.status = status;
    this.body = { detail, ...extra };
  }
}

const json = (status, body) => ({ status, body });
const GENERAL_ACCESS = ['restricted', 'teamspace', 'organization_edit', 'anyone_with_link'];

function newState() {
  return {
    users: [], // in creation order
    tokens: new Map(), // token -> user
    organization: { id: randomUUID(), organization_name: 'Pexalo Test Organization' },
    organizationSettings: { teamspaces_enabled: false, default_summary_structure: null },
    teamspaces: [], // in creation order
    desktopRequests: new Map(), // desktop_auth_token -> request
    meetings: new Map(), // id -> meeting
    meetingSeq: 0,
  };
}

function userView(user) {
  return {
    id: user.id,
    email: user.email,
    name: user.name,
    organization_id: user.organization_id,
    is_admin: user.is_admin,
    has_calendar_integration: Boolean(user.has_calendar_integration),
    feature_flags: { ...user.feature_flags },
  };
}

function requireString(body, key) {
  const value = body?.[key];
  if (typeof value !== 'string' || value === '') {
    throw new HttpError(400, `${key} is required`);
  }
  return value;
}

export function createApi({ now = Date.now, webOrigin = () => 'http://127.0.0.1:3118' } = {}) {
  let state = newState();
  const chats = createChats({ now, HttpError });
  const memory = createMemory({ HttpError, findTeamspace: (id) => state.teamspaces.find((t) => t.id === id) });
  const account = createAccount({ HttpError, state: () => state, createUser: (fields) => createUser(fields), webOrigin });
  const agents = createAgents({ HttpError, loadIntegrations: account.loadIntegrations });
  const meetingDetail = createMeetingDetail({ HttpError, chats, findAgent: (user, ref) => agents.lookup(user, ref) });
  const templates = createTemplates({ HttpError, now, findUser: (id) => state.users.find((u) => u.id === id) });
  const home = createHome({ HttpError, webOrigin, now, templateExists: templates.exists });
  const teams = createTeams({ HttpError, state: () => state, lastUser: () => state.users.at(-1) });
  const sharing = createSharing({ HttpError, state: () => state, findTeamspace: (id) => state.teamspaces.find((t) => t.id === id), generalAccesses: GENERAL_ACCESS });

  // ---- users and tokens -------------------------------------------------------------------

  function createUser({ token, email, name, password, feature_flags, is_admin } = {}) {
    if (token !== undefined && (typeof token !== 'string' || token === '')) {
      throw new HttpError(400, 'token must be a non-empty string');
    }
    if (token !== undefined && state.tokens.has(token)) {
      throw new HttpError(409, 'token already belongs to a user');
    }
    const n = state.users.length + 1;
    const user = {
      id: randomUUID(),
      email: String(email ?? `user${n}@example.com`),
      name: String(name ?? `Test User ${n}`),
      password: String(password ?? DEFAULT_PASSWORD),
      organization_id: state.organization.id,
      feature_flags: { ...DEFAULT_FEATURE_FLAGS, ...(feature_flags ?? {}) },
      is_admin: is_admin === undefined ? true : Boolean(is_admin),
      token: token ?? randomBytes(20).toString('hex'),
    };
    if (state.users.some((u) => u.email.toLowerCase() === user.email.toLowerCase())) {
      throw new HttpError(409, 'a user with this email exists');
    }
    state.users.push(user);
    state.tokens.set(user.token, user);
    return { token: user.token, user: userView(user) };
  }

  // The user named by an `Authorization: Token <token>` header; throws 401 otherwise.
  function authenticate(header) {
    if (!header) throw new HttpError(401, 'Authentication credentials were not provided.');
    const match = /^Token\s+(\S+)\s*$/i.exec(header);
    if (!match) throw new HttpError(401, 'Invalid token header.');
    const user = state.tokens.get(match[1]);
    if (!user) throw new HttpError(401, 'Invalid token.');
    return user;
  }

  // ---- desktop sign-in ----------------------------------------------------------------------

  function desktopStatus(request) {
    if (request.status === 'pending' && now() >= request.expiresAt) request.status = 'expired';
    return request.status;
  }

  function findDesktopRequest(token) {
    const request = state.desktopRequests.get(token);
    if (!request) throw new HttpError(404, 'Unknown desktop sign-in request');
    return request;
  }

  // Completes a pending request for `user`. Approving again as the same user is a no-op.
  function approveDesktop(token, user) {
    const request = findDesktopRequest(token);
    const status = desktopStatus(request);
    if (status === 'expired') throw new HttpError(410, 'Desktop sign-in request has expired');
    if (status === 'completed') {
      if (request.user !== user) throw new HttpError(409, 'Desktop sign-in request was already approved');
      return request;
    }
    request.status = 'completed';
    request.user = user;
    return request;
  }

  function expireDesktop(token) {
    const request = findDesktopRequest(token);
    if (desktopStatus(request) === 'completed') {
      throw new HttpError(409, 'Desktop sign-in request was already approved');
    }
    request.status = 'expired';
    return request;
  }

  function lastUserOrNew() {
    return state.users.at(-1) ?? state.tokens.get(createUser().token);
  }

  // ---- meetings -------------------------------------------------------------------------------

  // A new meeting of `user`: a live recording by default ("pending"); fixtures give a title, a status
  // and an age. A "processing" fixture stays processing.
  // A fixture's `detail` holds what the meeting page reads (see meetingDetail.mjs), `general_access` who may open it;
  // `completes_after_ms` makes a "processing" meeting read "completed" that long after it was added.
  function addMeeting(user, fields = {}) {
    const { source = 'desktop_recording', title = null, meeting_status = 'pending', minutes_ago = 0, detail, general_access, shared_teamspace_id, duration_min, completes_after_ms } = fields;
    const at = new Date(now() - Number(minutes_ago) * 60_000).toISOString();
    const done = meeting_status === 'completed';
    const meeting = {
      id: randomUUID(),
      seq: state.meetingSeq++,
      owner: user,
      title: title === null || title === undefined ? null : String(title),
      created_at: at,
      updated_at: at,
      source,
      meeting_status,
      audio_file_transcription_status: meeting_status === 'none' ? 'none' : meeting_status,
      summary_status: done ? 'completed' : meeting_status === 'processing' ? 'pending' : 'none',
      duration_min: done ? (typeof duration_min === 'number' ? duration_min : 30) : null,
      ...(detail && typeof detail === 'object' ? { detail: JSON.parse(JSON.stringify(detail)) } : {}),
      ...(GENERAL_ACCESS.includes(general_access) ? { general_access } : {}),
      ...(shared_teamspace_id ? { shared_teamspace_id } : {}),
      chunks: 0,
      samples: 0,
      processingStartedAt:
        meeting_status !== 'processing'
          ? null
          : completes_after_ms === undefined
            ? Number.POSITIVE_INFINITY
            : now() - PROCESSING_MS + Math.max(0, Number(completes_after_ms)),
    };
    state.meetings.set(meeting.id, meeting);
    return sharing.adopt(meeting, fields);
  }

  function setOrganizationSettings(patch) {
    if (patch === null || typeof patch !== 'object' || Array.isArray(patch)) {
      throw new HttpError(400, 'the body must be a JSON object');
    }
    Object.assign(state.organizationSettings, patch);
    return { ...state.organizationSettings };
  }

  // Loads fixtures/<name>.json for the most recently created user (made if there is none): organization
  // settings, teamspaces and meetings, oldest meeting first.
  function loadFixture(name) {
    if (typeof name !== 'string' || !/^[a-z0-9-]+$/.test(name)) throw new HttpError(400, 'name must name a fixture');
    let fixture;
    try {
      fixture = JSON.parse(readFileSync(new URL(`./fixtures/${name}.json`, import.meta.url), 'utf8'));
    } catch {
      throw new HttpError(404, `no fixture named ${name}`);
    }
    const user = lastUserOrNew();
    const loaded = {};
    if (fixture.organization_settings) setOrganizationSettings(fixture.organization_settings);
    if (fixture.people) loaded.people = teams.loadPeople(fixture.people, createUser);
    const teamspaces = (fixture.teamspaces ?? []).map((t) => teams.addTeamspace(t, user));
    // A fixture meeting's `teamspace` names a teamspace of the fixture it is shared with.
    const inTeamspace = ({ teamspace, ...m }) => {
      if (teamspace === undefined) return m;
      const found = teamspaces.find((t) => t.name === teamspace);
      if (!found) throw new HttpError(400, `no teamspace named ${teamspace}`);
      return { ...m, general_access: 'teamspace', shared_teamspace_id: found.id };
    };
    sharing.load(fixture);
    const meetings = [...(fixture.meetings ?? [])]
      .sort((a, b) => (b.minutes_ago ?? 0) - (a.minutes_ago ?? 0))
      .map((m) => meetingView(addMeeting(user, inTeamspace(m))));
    Object.assign(loaded, { teamspaces, meetings });
    if (fixture.memory) loaded.memory = memory.load(fixture.memory);
    if (fixture.agents || fixture.integrations) loaded.agents = agents.load(user, fixture);
    for (const meeting of state.meetings.values()) if (meeting.owner === user && meeting.detail?.agent_runs && !meeting.runsLoaded) {
      meeting.runsLoaded = true;
      meetingDetail.loadAgentRuns(user, meeting);
    }
    if (fixture.crm) account.loadIntegrations(fixture.integrations ?? [], fixture.crm);
    if (fixture.summary_templates) {
      loaded.templates = templates.load(user, fixture.summary_templates, (email) => state.users.find((u) => u.email.toLowerCase() === String(email).toLowerCase()));
    }
    if (fixture.calendar || fixture.briefs) {
      if (fixture.calendar?.connected) user.has_calendar_integration = true;
      loaded.home = home.load(user, fixture);
    }
    return loaded;
  }

  function refreshMeeting(meeting) {
    if (meeting.meeting_status === 'processing' && now() - meeting.processingStartedAt >= PROCESSING_MS) {
      meeting.meeting_status = 'completed';
      meeting.audio_file_transcription_status = 'completed';
      meeting.summary_status = 'completed';
      meeting.updated_at = new Date(now()).toISOString();
    }
    return meeting;
  }

  function meetingView(meeting) {
    refreshMeeting(meeting);
    const owner = meeting.owner;
    return {
      id: meeting.id,
      transcription_id: meeting.id,
      title: meeting.title,
      created_at: meeting.created_at,
      updated_at: meeting.updated_at,
      source: meeting.source,
      meeting_status: meeting.meeting_status,
      audio_file_transcription_status: meeting.audio_file_transcription_status,
      summary_status: meeting.summary_status,
      duration_min: meeting.duration_min,
      labels: sharing.labelsOf(meeting),
      owner: { id: owner.id, email: owner.email, name: owner.name },
      general_access: meeting.general_access ?? 'restricted',
      shared_teamspace: state.teamspaces.find((t) => t.id === meeting.shared_teamspace_id) ?? null,
      is_shared_with_me: false,
    };
  }

  function findMeeting(id) {
    const meeting = state.meetings.get(id);
    if (!meeting) throw new HttpError(404, 'Not found.');
    return refreshMeeting(meeting);
  }

  // A meeting the user may open: their own, or one shared with everyone of their organization.
  function visibleMeeting(user, id) {
    const meeting = findMeeting(id);
    if (meeting.owner === user) return meeting;
    if (meeting.general_access === 'organization_edit' && meeting.owner.organization_id === user.organization_id) return meeting;
    if (sharing.isRecipient(meeting, user)) return meeting;
    throw new HttpError(403, 'You do not have permission to perform this action.');
  }

  function ownMeeting(user, id) {
    const meeting = state.meetings.get(id);
    if (!meeting || meeting.owner !== user) throw new HttpError(404, 'Not found.');
    return refreshMeeting(meeting);
  }

  // ---- routes ---------------------------------------------------------------------------------
  // Each route: [method, path pattern, handler, requiresAuth]. Handlers take
  // { params, query, body, parts, user, baseUrl } and answer { status, body }.

  const routes = [
    ['GET', '/api/version/check/', ({ query }) => {
      if (!query.get('platform') || !query.get('version')) {
        throw new HttpError(400, 'platform and version are required');
      }
      return json(200, { supported: true, min_version: MIN_VERSION });
    }, false],

    ['POST', '/api/auth/desktop-request/', () => {
      const token = randomBytes(24).toString('base64url');
      state.desktopRequests.set(token, {
        token,
        status: 'pending',
        user: null,
        expiresAt: now() + DESKTOP_AUTH_EXPIRES_IN * 1000,
      });
      return json(200, {
        desktop_auth_token: token,
        auth_url: `${webOrigin()}/auth/desktop?code=${encodeURIComponent(token)}`,
        expires_in: DESKTOP_AUTH_EXPIRES_IN,
      });
    }, false],

    ['POST', '/api/auth/desktop-status/', ({ body }) => {
      const token = requireString(body, 'desktop_auth_token');
      const request = state.desktopRequests.get(token);
      if (!request) {
        return json(404, { status: 'failed', user_token: null, user: null, detail: 'Unknown desktop sign-in request' });
      }
      const status = desktopStatus(request);
      const done = status === 'completed';
      return json(200, {
        status,
        user_token: done ? request.user.token : null,
        user: done ? userView(request.user) : null,
      });
    }, false],

    ['POST', '/api/auth/desktop-approve/', ({ body, user }) => {
      const request = approveDesktop(requireString(body, 'desktop_auth_token'), user);
      return json(200, { status: request.status });
    }, true],

    ['POST', '/api/auth/login/', ({ body }) => {
      const email = requireString(body, 'email');
      const password = requireString(body, 'password');
      const user = state.users.find((u) => u.email.toLowerCase() === email.toLowerCase());
      if (!user || user.password !== password) throw new HttpError(400, 'Invalid email or password.');
      return json(200, { token: user.token });
    }, false],

    ['GET', '/api/users/me/', ({ user }) => json(200, userView(user)), true],

    ['GET', '/api/organizations/:id/', ({ params, user }) => {
      if (params.id !== user.organization_id) throw new HttpError(404, 'Not found.');
      return json(200, { ...state.organization });
    }, true],

    ['GET', '/api/organizations/:id/settings/', ({ params, user }) => {
      if (params.id !== user.organization_id) throw new HttpError(404, 'Not found.');
      return json(200, { ...state.organizationSettings });
    }, true],

    ['POST', '/api/meetings/start-stream/', ({ body, user }) => {
      const source = requireString(body, 'stream_source');
      const meeting = addMeeting(user, { source });
      return json(201, { transcription_id: meeting.id, meeting_id: meeting.id });
    }, true],

    ['PATCH', '/api/meetings/:id/stream-chunk/', ({ params, parts, user }) => {
      const meeting = ownMeeting(user, params.id);
      if (!parts) throw new HttpError(400, 'Expected a multipart/form-data body');
      const audio = parts.find((p) => p.name === 'audio');
      if (!audio) throw new HttpError(400, 'audio is required');
      if (audio.data.length % 2 !== 0) throw new HttpError(400, 'audio must be 16-bit PCM');
      if (meeting.meeting_status !== 'pending') {
        throw new HttpError(409, 'Meeting is no longer accepting audio');
      }
      meeting.chunks += 1;
      meeting.samples += audio.data.length / 2;
      meeting.updated_at = new Date(now()).toISOString();
      return json(200, { chunk_index: meeting.chunks - 1, samples: audio.data.length / 2 });
    }, true],

    ['PATCH', '/api/meetings/:id/process-audio/', ({ params, user }) => {
      const meeting = ownMeeting(user, params.id);
      if (meeting.meeting_status === 'pending') {
        meeting.meeting_status = 'processing';
        meeting.audio_file_transcription_status = 'processing';
        meeting.summary_status = 'pending';
        meeting.duration_min = Math.round((meeting.samples / SAMPLE_RATE / 60) * 10) / 10;
        meeting.processingStartedAt = now();
        meeting.updated_at = new Date(now()).toISOString();
      }
      return json(200, { meeting_status: meeting.meeting_status });
    }, true],

    // A demo meeting written by the page: finished at once, with its transcript and summary.
    ['POST', '/api/meetings/', ({ body, user }) => {
      if (body === null || typeof body !== 'object' || Array.isArray(body)) throw new HttpError(400, 'the body must be a JSON object');
      if (!Array.isArray(body.transcription)) throw new HttpError(400, 'transcription must be a list of segments');
      const meeting = addMeeting(user, { source: 'live_recording', title: typeof body.title === 'string' ? body.title : null, meeting_status: 'completed' });
      meeting.transcription = body.transcription;
      meeting.summary = typeof body.summary === 'string' ? body.summary : '';
      meeting.duration_min = 5;
      return json(201, meetingView(meeting));
    }, true],

    // An uploaded recording: a new meeting that processes for PROCESSING_MS, then reads "completed".
    ['POST', '/api/meetings/upload-audio/', ({ parts, user }) => {
      if (!parts) throw new HttpError(400, 'Expected a multipart/form-data body');
      const audio = parts.find((p) => p.name === 'audio_file');
      if (!audio || audio.data.length === 0) throw new HttpError(400, 'audio_file is required');
      const name = String(audio.filename ?? '').replace(/\.[^.]*$/, '');
      const meeting = addMeeting(user, { source: 'audio_upload', title: name || null, meeting_status: 'processing', completes_after_ms: PROCESSING_MS });
      meeting.uploaded = { filename: audio.filename, contentType: audio.contentType, bytes: audio.data.length };
      return json(201, meetingView(meeting));
    }, true],

    // With `teamspace` the meetings shared with that teamspace (for its members), else the user's own.
    ['GET', '/api/meetings/', ({ query, user, baseUrl }) => {
      const teamspace = query.get('teamspace');
      if (teamspace) teams.visibleTeamspace(user, teamspace);
      const search = (query.get('search') ?? '').toLowerCase();
      const rows = [...state.meetings.values()]
        .filter(teamspace ? (m) => m.general_access === 'teamspace' && m.shared_teamspace_id === teamspace : (m) => m.owner === user)
        .filter((m) => !search || (m.title ?? '').toLowerCase().includes(search))
        .filter((m) => sharing.hasAnyLabel(m, query.getAll('labels')))
        .sort((a, b) => b.seq - a.seq);
      const page = pageOf(rows, { query, baseUrl, path: '/api/meetings/', HttpError });
      return json(200, { results: page.results.map(meetingView), next: page.next });
    }, true],

    ['GET', '/api/meetings/:id/status/', ({ params, user }) => {
      const meeting = ownMeeting(user, params.id);
      return json(200, {
        meeting_status: meeting.meeting_status,
        audio_file_transcription_status: meeting.audio_file_transcription_status,
        summary_status: meeting.summary_status,
      });
    }, true],

    ['DELETE', '/api/meetings/:id/', ({ params, user }) => {
      ownMeeting(user, params.id);
      state.meetings.delete(params.id);
      return json(204, undefined);
    }, true],

    ...meetingDetail.routes({ ownMeeting, visibleMeeting, meetingView, findMeeting, setLabels: sharing.setLabels }),
    ...sharing.routes({ findMeeting }),
    ...chats.routes,
    ...memory.routes,
    ...agents.routes,
    ...account.routes,
    ...teams.routes,
    ...home.routes,
    ...templates.routes,
  ].map(([method, pattern, handler, auth]) => {
    const names = [];
    const source = pattern.replace(/:([a-z_]+)/g, (_, name) => {
      names.push(name);
      return '([^/]+)';
    });
    return { method, regex: new RegExp(`^${source}$`), names, handler, auth };
  });

  // Finds the route for a method and path. Answers { route, params } or, when the path exists
  // under other methods only, { allowed }; null when nothing serves the path.
  function match(method, pathname) {
    const allowed = [];
    for (const route of routes) {
      const m = route.regex.exec(pathname);
      if (!m) continue;
      if (route.method !== method) {
        allowed.push(route.method);
        continue;
      }
      const params = {};
      try {
        route.names.forEach((name, i) => { params[name] = decodeURIComponent(m[i + 1]); });
      } catch {
        return null;
      }
      return { route, params };
    }
    return allowed.length ? { allowed } : null;
  }

  // Serves one API request; never throws. `request` holds method, pathname, query (URLSearchParams),
  // authorization (header text or undefined), body (parsed JSON or null), parts (multipart parts or
  // null), bodyError (why the body could not be read, or null) and baseUrl (the request's origin).
  function handle(request) {
    try {
      const found = match(request.method, request.pathname);
      if (!found) throw new HttpError(404, 'Not found.');
      if (found.allowed) {
        throw new HttpError(405, `Method "${request.method}" not allowed.`);
      }
      const user = found.route.auth ? authenticate(request.authorization) : null;
      if (request.bodyError) throw new HttpError(400, request.bodyError);
      return found.route.handler({ ...request, params: found.params, user });
    } catch (err) {
      if (err instanceof HttpError) return json(err.status, err.body);
      return json(500, { detail: `Internal error: ${err.message}` });
    }
  }

  // The user a control request acts for: the one with `token`, else the most recent one.
  function controlUser(token) {
    if (token !== undefined) {
      const user = state.tokens.get(token);
      if (!user) throw new HttpError(404, 'Unknown token');
      return user;
    }
    const user = state.users.at(-1);
    if (!user) throw new HttpError(409, 'Create a user first');
    return user;
  }

  return {
    handle,
    reset() {
      state = newState();
      chats.reset();
      memory.reset();
      agents.reset();
      meetingDetail.reset();
      account.reset();
      home.reset();
      teams.reset();
      templates.reset();
      sharing.reset();
    },
    shareNotices: () => sharing.notices(),
    invite: (body) => account.invite(body),
    passwordResets: () => account.passwordResets(),
    arcadeConfirmations: () => account.arcadeConfirmations(),
    scriptChatRun: (body) => chats.scriptRun(body),
    chatRuns: () => chats.runs(),
    seedChat: (body) => chats.seedChat(controlUser(body?.token), body ?? {}),
    createUser,
    approveDesktopAsLastUser(token) {
      findDesktopRequest(token); // an unknown token creates no user
      const user = lastUserOrNew();
      const request = approveDesktop(token, user);
      return { desktop_auth_token: token, status: request.status, token: user.token, user: userView(user) };
    },
    setOrganizationSettings,
    addTeamspace: (body) => teams.addTeamspace(body),
    invitations: () => teams.invitations(),
    addMeetingForLastUser(body) {
      return meetingView(addMeeting(lastUserOrNew(), body ?? {}));
    },
    loadFixture,
    expireDesktop(token) {
      return { desktop_auth_token: token, status: expireDesktop(token).status };
    },
  };
}
