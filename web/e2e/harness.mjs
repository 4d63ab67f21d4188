/**
 * The browser test rig: starts the stand-in service and a test host on free loopback ports, launches
 * Debian's Chromium through playwright-core, and opens pages per window label. Builds nothing: the test
 * host binary comes from $PEXALO_TEST_HOST or $BUILD_DIR/pexalo-test-host (default build/ at the top of
 * the repository) and serves the pages built into it; the stand-in serves web/dist.
 */
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, afterEach, before, beforeEach, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { tapFailures } from '../../scripts/tap-failures.mjs';

export const REPO_ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

// Whether this process runs inside scripts/test-env (private display, session bus and audio server).
export const insideTestEnv = Boolean(process.env.PEXALO_TEST_ENV_DIR);

/**
 * Whether this process is the run of the file `fileUrl` inside a private desktop environment made for
 * it alone (by `rerunInsideTestEnv`). A file that plays into the audio server or changes its devices
 * needs one: files that share an audio server hear each other's tones.
 */
export function inOwnTestEnv(fileUrl) {
  return insideTestEnv && process.env.PEXALO_TEST_ENV_FILE === fileURLToPath(fileUrl);
}

// One test that runs the calling file again inside a scripts/test-env of its own (an outer one, where
// there is one, is left to the other files) and passes when that run passes. The inner run drops the
// runner's child marker, so that it reports as a run of its own and its failures reach the exit status;
// a failure names the inner tests that failed and their errors.
export function rerunInsideTestEnv(fileUrl, { timeout = 240000 } = {}) {
  it('runs inside a private desktop environment of its own', () => {
    const file = fileURLToPath(fileUrl);
    const run = spawnSync(path.join(REPO_ROOT, 'scripts', 'test-env'), [process.execPath, '--test', '--test-reporter=tap', file], {
      encoding: 'utf8',
      timeout,
      env: { ...process.env, NODE_TEST_CONTEXT: undefined, PEXALO_TEST_ENV_FILE: file },
    });
    // Short, so that every inner failure fits in the one error of this test.
    const failures = tapFailures(run.stdout ?? '', { errorLines: 8, stackLines: 2 });
    const detail = failures.length ? failures : [...(run.stdout ?? '').split('\n').slice(-20), ...(run.stderr ?? '').split('\n').slice(-20)];
    assert.equal(run.status, 0, [run.error, ...detail].filter(Boolean).join('\n'));
  });
}
export const WEB_DIST = path.join(REPO_ROOT, 'web', 'dist');
export const CHROMIUM = process.env.PEXALO_CHROMIUM ?? '/usr/bin/chromium';

export const WINDOW_LABELS = ['main', 'overlay', 'notification', 'ask-pexalo-panel'];
/** The page each window loads. */
export const WINDOW_ROUTES = {
  main: '/',
  overlay: '/overlay',
  notification: '/notification',
  'ask-pexalo-panel': '/ask-pexalo-panel',
};

const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

export function testHostBinary() {
  if (process.env.PEXALO_TEST_HOST) return process.env.PEXALO_TEST_HOST;
  const buildDir = process.env.BUILD_DIR ?? path.join(REPO_ROOT, 'build');
  return path.join(path.resolve(REPO_ROOT, buildDir), 'pexalo-test-host');
}

/** Throws a clear message when something the rig needs is missing. */
export function requirePrerequisites({ host = true, browser = true } = {}) {
  if (browser && !existsSync(CHROMIUM)) {
    throw new Error(`Chromium is missing at ${CHROMIUM}: install Debian's chromium (scripts/setup does)`);
  }
  if (host && !existsSync(testHostBinary())) {
    throw new Error(`the test host is missing at ${testHostBinary()}: build the pexalo-test-host target`);
  }
  if (!existsSync(path.join(WEB_DIST, 'index.html'))) {
    throw new Error(`no web build at ${WEB_DIST}: run "npm run build" in web/`);
  }
}

// Generous bounds for a loaded machine: they only decide how long a real fault takes to show.
const START_TIMEOUT_MS = 60000;
const STOP_KILL_AFTER_MS = 30000;

/** Starts a child and waits for the stdout line that `pattern` matches. */
export function startChild(command, args, { pattern, env, label, timeoutMs = START_TIMEOUT_MS }) {
  const child = spawn(command, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  // Characters cut from the front of `output`; positions below count from the child's first byte.
  let cut = 0;
  // When each piece of output arrived: [its end position, Date.now()].
  let arrivals = [];
  const collect = (chunk) => {
    output += chunk.toString();
    arrivals.push([cut + output.length, Date.now()]);
    if (output.length > 2_000_000) {
      cut += output.length - 1_000_000;
      output = output.slice(-1_000_000);
      arrivals = arrivals.filter(([end]) => end > cut);
    }
  };
  /** The position the next output starts at. */
  const mark = () => cut + output.length;
  // When the `text` found at index `at` of `output` had fully arrived (Date.now() then).
  const arrivalOf = (at, text) => arrivals.find(([arrived]) => arrived >= cut + at + text.length)?.[1] ?? null;
  /** When the first `text` at or after position `from` arrived (Date.now() then), or null. */
  const seenAt = (text, from = 0) => {
    const at = output.indexOf(text, Math.max(0, from - cut));
    return at < 0 ? null : arrivalOf(at, text);
  };
  /** When each `text` at or after position `from` arrived, in order. */
  const seenAll = (text, from = 0) => {
    const times = [];
    for (let at = output.indexOf(text, Math.max(0, from - cut)); at >= 0; at = output.indexOf(text, at + text.length)) {
      times.push(arrivalOf(at, text));
    }
    return times;
  };
  child.stdout.on('data', collect);
  child.stderr.on('data', collect);
  const ready = new Promise((resolve, reject) => {
    // A child that never became ready is ended: left running, it would keep the test process alive.
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`${label} did not start within ${timeoutMs} ms:\n${output}`));
    }, timeoutMs);
    const onData = () => {
      for (const line of output.split('\n')) {
        const match = pattern.exec(line);
        if (match) {
          clearTimeout(timer);
          child.stdout.off('data', onData);
          resolve(match);
          return;
        }
      }
    };
    child.stdout.on('data', onData);
    child.on('exit', (code, signal) => {
      clearTimeout(timer);
      reject(new Error(`${label} exited (${code ?? signal}) before it was ready:\n${output}`));
    });
  });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return { child, ready, exited, output: () => output, mark, seenAt, seenAll };
}

export async function stopChild(handle, signal = 'SIGTERM') {
  if (handle.child.exitCode !== null || handle.child.signalCode !== null) return handle.exited;
  handle.child.kill(signal);
  const timer = setTimeout(() => handle.child.kill('SIGKILL'), STOP_KILL_AFTER_MS);
  const result = await handle.exited;
  clearTimeout(timer);
  return result;
}

/** The stand-in service on free ports (or the ports given), serving web/dist on its web port. */
export async function startStandin({ apiPort = 0, webPort = 0 } = {}) {
  const handle = startChild(
    process.execPath,
    [path.join(REPO_ROOT, 'standin', 'server.mjs'), '--api-port', String(apiPort), '--web-port', String(webPort), '--web-root', WEB_DIST],
    { pattern: /^standin api=(\S+) web=(\S+)$/, label: 'the stand-in service' },
  );
  const [, apiUrl, webUrl] = await handle.ready;
  return { apiUrl, webUrl, output: handle.output, stop: () => stopChild(handle) };
}

/** A private HOME and XDG folders for a run, so nothing of the user's leaks in or out. */
function privateEnvironment() {
  const home = mkdtempSync(path.join(tmpdir(), 'pexalo-e2e-'));
  return {
    dir: home,
    env: {
      HOME: home,
      XDG_DATA_HOME: path.join(home, 'data'),
      XDG_STATE_HOME: path.join(home, 'state'),
      XDG_CONFIG_HOME: path.join(home, 'config'),
      XDG_RUNTIME_DIR: home,
      LANG: 'C',
      LANGUAGE: '',
      LC_ALL: '',
      LC_MESSAGES: '',
    },
  };
}

/** The user of a stored sign-in record (`startTestHost({signedIn: true})`). */
export const STORED_USER = { token: 'token-e2e', user: { id: 1, email: 'e2e@pexalo.example' } };

/** Writes the sign-in store as a completed sign-in leaves it, before the host opens it. */
function writeStoredSignIn(dataDir) {
  mkdirSync(dataDir, { recursive: true, mode: 0o700 });
  const record = { auth_token: null, user_token: STORED_USER.token, user_data: STORED_USER.user, autostart_enabled_for_user: true };
  writeFileSync(path.join(dataDir, 'pexalo_auth.json'), JSON.stringify({ auth_data: record }), { mode: 0o600 });
}

/**
 * Starts pexalo-test-host. Answers its address and secret and helpers that call it as a page would
 * (`ipc`), script its fakes (`fake`) and read its IPC log. With `signedIn` the host starts with a stored
 * sign-in record of `STORED_USER`, so the real sign-in commands report a signed-in user.
 */
// A call to the stand-in's control routes: GET without a body, POST with one; the JSON answer.
export async function standinControl(standin, pathname, body) {
  const response = await fetch(standin.apiUrl + pathname, {
    method: body === undefined ? 'GET' : 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  assert.ok(response.ok, `${pathname}: ${response.status}`);
  return response.json();
}

// The 16-bit PCM bytes the stand-in received in its request number `index`.
export async function uploadedPcm(standin, index) {
  const response = await fetch(`${standin.apiUrl}/__control/requests/${index}/pcm`);
  assert.equal(response.status, 200, `PCM of request ${index}`);
  return Buffer.from(await response.arrayBuffer());
}

export async function startTestHost({ apiBase, webBase, args = [], env = {}, signedIn = false, wrap = [], errorReportDsn } = {}) {
  const priv = privateEnvironment();
  if (signedIn) writeStoredSignIn(path.join(priv.dir, 'appdata'));
  const hostArgs = ['--port', '0', '--data-dir', path.join(priv.dir, 'appdata'), ...args];
  if (apiBase) hostArgs.push('--api-base', apiBase);
  if (webBase) hostArgs.push('--web-base', webBase);
  if (errorReportDsn) hostArgs.push('--error-report-dsn', errorReportDsn);
  // `wrap`: a command that runs the host (its path and arguments follow the wrapper's own).
  const [command, ...commandArgs] = [...wrap, testHostBinary(), ...hostArgs];
  const handle = startChild(command, commandArgs, {
    pattern: /^test-host listening on (http:\/\/127\.0\.0\.1:\d+) secret=([0-9a-f]+)$/,
    env: { ...priv.env, ...env },
    label: 'pexalo-test-host',
  });
  const [, url, secret] = await handle.ready;

  async function post(pathname, body, headers = {}) {
    let response;
    try {
      response = await fetch(url + pathname, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Bridge-Secret': secret, ...headers },
        body: JSON.stringify(body ?? {}),
      });
    } catch (error) {
      // A host that went away says how: its exit code or signal, and the last of its output.
      const ended = await Promise.race([handle.exited, new Promise((resolve) => setTimeout(() => resolve(null), 2000))]);
      const state = ended ? `the host ended with ${JSON.stringify(ended)}` : 'the host is still running';
      const cause = error.cause?.code ?? error.cause?.message ?? '';
      throw new Error(`${pathname}: ${error.message} ${cause}; ${state}\n${handle.output().split('\n').slice(-20).join('\n')}`, {
        cause: error,
      });
    }
    const text = await response.text();
    return { status: response.status, body: text === '' ? null : JSON.parse(text) };
  }

  const host = {
    url,
    secret,
    pid: handle.child.pid,
    dataDir: path.join(priv.dir, 'appdata'),
    output: handle.output,
    mark: handle.mark,
    seenAt: handle.seenAt,
    seenAll: handle.seenAll,
    exited: handle.exited,
    post,
    /** Calls a command as window `label` would; resolves with its value, rejects with its rejection. */
    async ipc(command, args = {}, label = 'main') {
      const { status, body } = await post(`/ipc/${command}`, args, { 'X-Window-Label': label });
      if (status === 200) return body;
      throw Object.assign(new Error(`${command}: ${status} ${JSON.stringify(body)}`), { status, rejection: body });
    },
    /** Scripts a fake facility; resolves with its answer. */
    async fake(facility, body = {}) {
      const { status, body: answer } = await post(`/__fake/${facility}`, body);
      if (status !== 200) throw new Error(`__fake/${facility}: ${status} ${JSON.stringify(answer)}`);
      return answer;
    },
    /** The IPC calls so far, optionally of one window and one command. */
    async calls({ window, command } = {}) {
      const { calls } = await host.fake('ipc-log');
      return calls.filter((c) => (!window || c.window === window) && (!command || c.command === command));
    },
    async clearCalls() {
      await host.fake('ipc-log', { clear: true });
    },
    async standIns(set) {
      await host.fake('commands', { reset: true, set });
    },
    async stop(signal = 'SIGTERM') {
      const result = await stopChild(handle, signal);
      rmSync(priv.dir, { recursive: true, force: true });
      return result;
    },
  };
  // What the shell object of every page carries beyond window and transport (the host's options).
  host.shellInfo = await host.fake('shell-info');
  return host;
}

/** Launches Chromium headless with a fresh profile. */
export async function launchBrowser({ args = [] } = {}) {
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args: [...CHROMIUM_ARGS, ...args] });
}

function injectShell(info) {
  window.__PEXALO__ = info;
  // The order in which the page starts its native calls (answers may arrive in any order).
  const started = [];
  Object.defineProperty(window, '__e2eIpcStarted', { value: started });
  const original = window.fetch;
  window.fetch = function (input, init) {
    try {
      const url = typeof input === 'string' ? input : input instanceof Request ? input.url : String(input);
      const at = url.indexOf('/ipc/');
      if (at >= 0) started.push(decodeURIComponent(url.slice(at + 5)));
    } catch {
      // Recording is best effort; the call itself goes on.
    }
    return original.call(this, input, init);
  };
}

/**
 * The windows of one test host in one browser. Pages share one browser context, as the product's
 * windows share their web storage; a page that needs the page clock gets a context of its own (the
 * clock belongs to the context).
 */
export class Windows {
  constructor(browser, host) {
    this.browser = browser;
    this.host = host;
    this.shared = null;
    this.pages = [];
    this.ownContexts = [];
  }

  /**
   * Opens `route` (default: the window's own page) as window `label`: the init script sets the bridge's
   * injected object before any page script runs. With `clock` the page clock is installed first
   * (`{ time, paused }`: paused, the page starts with its time standing at `time` + 1000 ms).
   */
  async open(label, { route = WINDOW_ROUTES[label], clock } = {}) {
    let context;
    if (clock) {
      context = await this.browser.newContext();
      this.ownContexts.push(context);
    } else {
      this.shared ??= await this.browser.newContext();
      context = this.shared;
    }
    const page = await context.newPage();
    const extra = this.host.shellInfo?.errorReportDsn ? { errorReportDsn: this.host.shellInfo.errorReportDsn } : {};
    await page.addInitScript(injectShell, { label, transport: 'http', base: this.host.url, secret: this.host.secret, ...extra });
    const consoleLines = [];
    page.on('console', (message) => consoleLines.push(`${message.type()}: ${message.text()}`));
    page.on('pageerror', (error) => consoleLines.push(`pageerror: ${error.message}`));
    if (clock) {
      await page.clock.install(clock.time !== undefined ? { time: clock.time } : {});
      // Paused before the page loads: its time stands still at `time` + 1000 ms until the test moves it.
      if (clock.paused) await page.clock.pauseAt(clock.time + 1000);
    }
    await page.goto(this.host.url + route);
    this.pages.push(page);
    return Object.assign(page, { consoleLines });
  }

  /** Closes every page opened so far. */
  async closeAll() {
    for (const page of this.pages.splice(0)) await page.close();
    for (const context of this.ownContexts.splice(0)) await context.close();
  }

  async close() {
    await this.closeAll();
    await this.shared?.close();
    this.shared = null;
  }
}

/** Pauses the page clock (installed with `open(label, {clock})`) at a moment just ahead of its time. */
export async function pauseClock(page) {
  for (let attempt = 0; ; attempt++) {
    const now = await page.evaluate(() => Date.now());
    try {
      await page.clock.pauseAt(now + 500);
      return;
    } catch (error) {
      // The page's time ran past the target while the call travelled; aim again.
      if (attempt >= 5 || !String(error).includes('past')) throw error;
    }
  }
}

/** The native calls `page` has started so far, in the order it started them. */
export async function startedCalls(page) {
  return page.evaluate(() => [...window.__e2eIpcStarted]);
}

/** Opens `route` of the stand-in's web port as a plain browser would: no shell object. */
export async function openBrowserPage(browser, webUrl, route) {
  const context = await browser.newContext();
  const page = await context.newPage();
  const requests = [];
  page.on('request', (request) => requests.push(request.url()));
  await page.goto(webUrl + route);
  return Object.assign(page, { requests, close: () => context.close() });
}

/** The API address of our web build (a browser outside the shell talks to it). */
export const BUILD_API_ORIGIN = 'https://api.pexalo.example';

/**
 * A plain browser context whose requests to the build's API address are answered by the stand-in's API,
 * signed in as the user with `token` when one is given (the token where the web application keeps it).
 */
export async function browserContextOnStandin(browser, standin, { token } = {}) {
  const context = await browser.newContext();
  if (token) await context.addInitScript((t) => window.localStorage.setItem('pexalo_auth_token', t), token);
  await context.route(`${BUILD_API_ORIGIN}/**`, async (route) => {
    const request = route.request();
    const target = new URL(request.url());
    const answer = await fetch(standin.apiUrl + target.pathname + target.search, {
      method: request.method(),
      headers: request.headers(),
      body: request.postData() ?? undefined,
    });
    await route.fulfill({
      status: answer.status,
      headers: Object.fromEntries(answer.headers.entries()),
      body: Buffer.from(await answer.arrayBuffer()),
    });
  });
  return context;
}

/** Waits until the root of `page` is mounted for `label` (the locale gate has passed). */
export async function waitForRoot(page, label) {
  await page.waitForSelector(`.page-root[data-window-label="${label}"]`, { state: 'attached' });
}

/** Where screenshots of page states go: PEXALO_SCREENSHOT_DIR, else a folder in the temporary folder. */
export const SCREENSHOT_DIR = process.env.PEXALO_SCREENSHOT_DIR ?? path.join(tmpdir(), 'pexalo-screenshots');

/** Saves a screenshot of `page` as SCREENSHOT_DIR/`name`.png and logs its path. */
export async function screenshot(page, name) {
  mkdirSync(SCREENSHOT_DIR, { recursive: true });
  const file = path.join(SCREENSHOT_DIR, `${name}.png`);
  await page.screenshot({ path: file });
  console.log(`screenshot: ${file}`);
}

/** Polls `check` (sync or async) until it answers a truthy value; answers that value. */
export async function waitFor(check, { timeout = 30000, interval = 25, message = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await check();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${message} (last: ${String(last)})`);
    await new Promise((resolve) => setTimeout(resolve, interval));
  }
}

/** Waits until the host streams events to at least `count` pages. */
export async function waitForSubscribers(host, count) {
  await waitFor(async () => (await host.fake('events')).subscribers >= count, {
    message: `${count} event stream(s)`,
  });
}

/**
 * The usual set-up of a file of page tests, registered as hooks of the enclosing suite: a test host
 * (with the stand-in service when `standin` is set, its addresses given to the host), one browser and
 * its windows. Before each test the host's stand-in answers are set to `standIns` and its IPC log is
 * emptied; after each test every page is closed and the host has no open event stream left.
 * Answers the rig, whose fields are set once the suite's `before` hook has run.
 */
export function pageSuite({ standin = false, standIns = {}, host: hostOptions = {}, browserArgs = [] } = {}) {
  const rig = {
    standin: null,
    host: null,
    browser: null,
    windows: null,
    /** The pages opened by the current test, in order. */
    pages: [],
    /** Opens window `label` (see `Windows.open`). */
    async open(label, options) {
      const page = await rig.windows.open(label, options);
      rig.pages.push(page);
      return page;
    },
    /** Opens window `label` and waits until its root is mounted. */
    async openRoot(label, options) {
      const page = await rig.open(label, options);
      await waitForRoot(page, label);
      return page;
    },
  };
  before(async () => {
    if (standin) rig.standin = await startStandin();
    const addresses = rig.standin ? { apiBase: rig.standin.apiUrl, webBase: rig.standin.webUrl } : {};
    rig.host = await startTestHost({ ...addresses, ...hostOptions });
    rig.browser = await launchBrowser({ args: browserArgs });
    rig.windows = new Windows(rig.browser, rig.host);
  });
  after(async () => {
    await rig.windows?.close();
    await rig.browser?.close();
    await rig.host?.stop();
    await rig.standin?.stop();
  });
  beforeEach(async () => {
    await rig.host.standIns(standIns);
    await rig.host.clearCalls();
  });
  afterEach(async () => {
    rig.pages.length = 0;
    await rig.windows.closeAll();
    await waitFor(async () => (await rig.host.fake('events')).subscribers === 0, { message: 'closed event streams' });
  });
  return rig;
}
