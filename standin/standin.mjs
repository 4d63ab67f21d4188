// The stand-in service: the API port (service API plus the control API under /__control/) and the
// web port (the web application's pages plus the same /api/* handlers), sharing one in-memory state.

import http from 'node:http';
import { createApi, HttpError } from './api.mjs';
import { multipartBoundary, parseMultipart } from './multipart.mjs';
import { serveStatic } from './static.mjs';

export const MAX_BODY_BYTES = 64 * 1024 * 1024;
const CHUNK_PATH = /^\/api\/meetings\/[^/]+\/stream-chunk\/$/;
const ALLOWED_METHODS = 'GET, POST, PUT, PATCH, DELETE, OPTIONS';
const DEFAULT_ALLOWED_HEADERS = 'Accept, Accept-Language, Authorization, Content-Type';
const PREFLIGHT_MAX_AGE = '600';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function readBody(req, limit) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    let tooLarge = false;
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size > limit) tooLarge = true;
      else chunks.push(chunk);
    });
    req.on('end', () => resolve({ raw: Buffer.concat(chunks), tooLarge }));
    req.on('error', reject);
    req.on('close', () => {
      if (!req.complete) reject(new Error('request aborted'));
    });
  });
}

function send(res, status, body, headers = {}) {
  if (res.destroyed || res.headersSent) return;
  const out = { ...headers };
  let payload;
  if (body !== undefined && status !== 204 && status !== 304) {
    if (Buffer.isBuffer(body)) {
      out['Content-Type'] ??= 'application/octet-stream';
      payload = body;
    } else if (typeof body === 'string') {
      out['Content-Type'] ??= 'text/plain; charset=utf-8';
      payload = Buffer.from(body);
    } else {
      out['Content-Type'] = 'application/json';
      payload = Buffer.from(JSON.stringify(body));
    }
    out['Content-Length'] = payload.length;
  }
  res.writeHead(status, out);
  res.end(payload);
}

function listen(server, port, host) {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => {
      server.off('error', reject);
      resolve(server.address().port);
    });
  });
}

// Starts both servers. Answers { apiUrl, webUrl, close() } once both listen.
// `now` is the clock (milliseconds) behind sign-in expiry and meeting processing.
export async function startStandin({
  apiPort = 8000,
  webPort = 3118,
  host = '127.0.0.1',
  webRoot = null,
  now = Date.now,
} = {}) {
  let webUrl = '';
  let webPortNumber = 0;
  const api = createApi({ now, webOrigin: () => webUrl });
  let log = []; // entries { method, path, status, samples, pcm }
  let scripts = []; // rules { method, pathContains, responses }

  function originAllowed(origin) {
    if (origin === 'pexalo://localhost') return true;
    if (origin === webUrl || origin === `http://localhost:${webPortNumber}`) return true;
    const m = /^http:\/\/127\.0\.0\.1:(\d{1,5})$/.exec(origin);
    return m !== null && Number(m[1]) >= 1 && Number(m[1]) <= 65535;
  }

  // The first rule that matches takes its next answer; a rule is dropped once it has none left.
  function takeScripted(method, target) {
    const index = scripts.findIndex((rule) =>
      (rule.method === null || rule.method === method) && target.includes(rule.pathContains));
    if (index === -1) return null;
    const rule = scripts[index];
    const response = rule.responses.shift();
    if (rule.responses.length === 0) scripts.splice(index, 1);
    return response;
  }

  // ---- service API (both ports) ---------------------------------------------------------------

  async function serveApi(req, res, url) {
    const origin = req.headers.origin;
    const corsHeaders = {};
    if (origin !== undefined) corsHeaders.Vary = 'Origin';
    if (origin && originAllowed(origin)) corsHeaders['Access-Control-Allow-Origin'] = origin;

    const entry = { method: req.method, path: req.url, status: null, samples: null, pcm: null };
    log.push(entry);
    const reply = (status, body, headers = {}) => {
      entry.status = status;
      send(res, status, body, { ...corsHeaders, ...headers });
    };

    // CORS preflight: answered here, never by a scripted answer.
    if (req.method === 'OPTIONS' && origin !== undefined && req.headers['access-control-request-method']) {
      req.resume();
      if (!originAllowed(origin)) {
        reply(403, { detail: 'Origin not allowed' });
        return;
      }
      const requested = req.headers['access-control-request-headers'];
      reply(204, undefined, {
        'Access-Control-Allow-Methods': ALLOWED_METHODS,
        'Access-Control-Allow-Headers':
          requested && /^[A-Za-z0-9\-_, ]+$/.test(requested) ? requested : DEFAULT_ALLOWED_HEADERS,
        'Access-Control-Max-Age': PREFLIGHT_MAX_AGE,
      });
      return;
    }

    const { raw, tooLarge } = await readBody(req, MAX_BODY_BYTES);
    if (tooLarge) {
      reply(413, { detail: 'Request body too large' });
      return;
    }

    let body = null;
    let parts = null;
    let bodyError = null;
    const contentType = req.headers['content-type'];
    const boundary = multipartBoundary(contentType);
    if (boundary) {
      try {
        parts = parseMultipart(raw, boundary);
      } catch (err) {
        bodyError = `Malformed multipart body: ${err.message}`;
      }
    } else if (/^\s*multipart\//i.test(contentType ?? '')) {
      bodyError = 'Multipart body without a boundary';
    } else if (raw.length > 0) {
      try {
        body = JSON.parse(raw.toString('utf8'));
      } catch {
        bodyError = 'JSON parse error';
      }
    }

    if (req.method === 'PATCH' && CHUNK_PATH.test(url.pathname) && parts) {
      const audio = parts.find((part) => part.name === 'audio');
      if (audio && audio.data.length % 2 === 0) {
        entry.samples = audio.data.length / 2;
        entry.pcm = Buffer.from(audio.data);
      }
    }

    const scripted = takeScripted(req.method, req.url);
    if (scripted) {
      if (scripted.delay_ms > 0) await sleep(scripted.delay_ms);
      if (scripted.status !== undefined) {
        reply(scripted.status, scripted.body);
        return;
      }
    }

    const result = api.handle({
      method: req.method,
      pathname: url.pathname,
      query: url.searchParams,
      authorization: req.headers.authorization,
      range: req.headers.range,
      body,
      parts,
      bodyError,
      baseUrl: `http://${req.headers.host}`,
    });
    if (result.stream) {
      entry.status = result.status;
      res.writeHead(result.status, { ...corsHeaders, ...result.headers });
      await result.stream(res);
      return;
    }
    reply(result.status, result.body, {
      ...(result.headers ?? {}),
      ...(result.status === 401 ? { 'WWW-Authenticate': 'Token' } : {}),
    });
  }

  // ---- control API (API port only) ------------------------------------------------------------

  function validScript(body) {
    const { method, path_contains: pathContains, responses } = body ?? {};
    if (method !== undefined && method !== null && typeof method !== 'string') return 'method must be a string';
    if (typeof pathContains !== 'string') return 'path_contains must be a string';
    if (!Array.isArray(responses) || responses.length === 0) return 'responses must be a non-empty list';
    for (const r of responses) {
      if (r === null || typeof r !== 'object') return 'each response must be an object';
      if (r.status !== undefined && !(Number.isInteger(r.status) && r.status >= 200 && r.status <= 599)) {
        return 'status must be an integer from 200 to 599';
      }
      if (r.delay_ms !== undefined && !(Number.isFinite(r.delay_ms) && r.delay_ms >= 0)) {
        return 'delay_ms must be a non-negative number';
      }
    }
    return null;
  }

  const control = {
    'POST /__control/reset': () => {
      api.reset();
      log = [];
      scripts = [];
      return { ok: true };
    },
    'POST /__control/user': (body) => {
      if (body !== null && (typeof body !== 'object' || Array.isArray(body))) {
        throw new HttpError(400, 'the body must be a JSON object');
      }
      return api.createUser(body ?? {});
    },
    'POST /__control/organization-settings': (body) => api.setOrganizationSettings(body),
    'POST /__control/teamspace': (body) => api.addTeamspace(body ?? {}),
    'POST /__control/meeting': (body) => api.addMeetingForLastUser(body),
    'POST /__control/fixtures': (body) => api.loadFixture(body?.name),
    'POST /__control/expire': (body) => api.expireDesktop(requireToken(body)),
    'POST /__control/approve': (body) => api.approveDesktopAsLastUser(requireToken(body)),
    'POST /__control/script': (body) => {
      const problem = validScript(body);
      if (problem) throw new HttpError(400, problem);
      scripts.push({
        method: body.method ? body.method.toUpperCase() : null,
        pathContains: body.path_contains,
        responses: body.responses.map((r) => ({ status: r.status, delay_ms: r.delay_ms ?? 0, body: r.body })),
      });
      return { ok: true };
    },
    'POST /__control/script/clear': () => {
      const dropped = scripts.length;
      scripts = [];
      return { ok: true, dropped };
    },
    'POST /__control/chat-run': (body) => api.scriptChatRun(body),
    'GET /__control/chat-runs': () => api.chatRuns(),
    'POST /__control/chat': (body) => api.seedChat(body),
    'POST /__control/invite': (body) => api.invite(body),
    'GET /__control/password-resets': () => api.passwordResets(),
    'GET /__control/arcade-confirmations': () => api.arcadeConfirmations(),
    'GET /__control/invitations': () => api.invitations(),
    'GET /__control/share-notices': () => api.shareNotices(),
    'GET /__control/requests': () =>
      log.map(({ method, path, status, samples }) => ({ method, path, status, samples })),
  };

  function requireToken(body) {
    const token = body?.desktop_auth_token;
    if (typeof token !== 'string' || token === '') throw new HttpError(400, 'desktop_auth_token is required');
    return token;
  }

  async function serveControl(req, res, url) {
    const { raw } = await readBody(req, MAX_BODY_BYTES);
    try {
      const pcm = /^\/__control\/requests\/(\d+)\/pcm$/.exec(url.pathname);
      if (pcm && req.method === 'GET') {
        const entry = log[Number(pcm[1])];
        if (!entry?.pcm) throw new HttpError(404, 'No chunk upload at that index');
        send(res, 200, entry.pcm, { 'Content-Type': 'application/octet-stream' });
        return;
      }
      const handler = control[`${req.method} ${url.pathname}`];
      if (!handler) throw new HttpError(404, 'Unknown control endpoint');
      let body = null;
      if (raw.length > 0) {
        try {
          body = JSON.parse(raw.toString('utf8'));
        } catch {
          throw new HttpError(400, 'JSON parse error');
        }
      }
      send(res, 200, handler(body));
    } catch (err) {
      if (err instanceof HttpError) send(res, err.status, err.body);
      else send(res, 500, { detail: `Internal error: ${err.message}` });
    }
  }

  // ---- servers --------------------------------------------------------------------------------

  const guard = (serve) => (req, res) => {
    serve(req, res).catch((err) => {
      if (res.headersSent) res.destroy();
      else send(res, 500, { detail: `Internal error: ${err.message}` });
    });
  };

  // The request target as an URL; "//x" stays a path rather than naming a host.
  const parseUrl = (req) => new URL(`http://stand-in.invalid${req.url.startsWith('/') ? '' : '/'}${req.url}`);

  const apiServer = http.createServer(guard(async (req, res) => {
    const url = parseUrl(req);
    if (url.pathname === '/__control' || url.pathname.startsWith('/__control/')) {
      await serveControl(req, res, url);
    } else {
      await serveApi(req, res, url);
    }
  }));

  const webServer = http.createServer(guard(async (req, res) => {
    const url = parseUrl(req);
    if (url.pathname === '/api' || url.pathname.startsWith('/api/')) {
      await serveApi(req, res, url);
    } else if (url.pathname === '/__control' || url.pathname.startsWith('/__control/')) {
      req.resume();
      send(res, 404, { detail: 'The control API is served on the API port' });
    } else {
      req.resume();
      await serveStatic(webRoot, req, res, url.pathname);
    }
  }));

  const boundApiPort = await listen(apiServer, apiPort, host);
  try {
    webPortNumber = await listen(webServer, webPort, host);
  } catch (err) {
    apiServer.close();
    throw err;
  }
  webUrl = `http://${host}:${webPortNumber}`;

  return {
    apiUrl: `http://${host}:${boundApiPort}`,
    webUrl,
    async close() {
      const closing = [apiServer, webServer].map((server) => new Promise((resolve) => server.close(resolve)));
      apiServer.closeAllConnections();
      webServer.closeAllConnections();
      await Promise.all(closing);
    },
  };
}
