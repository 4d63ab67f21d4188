/**
 * The real pexalo program (not the test host) inside scripts/test-env, against the stand-in service on
 * the development addresses (APP_ENV=development: API on port 8000, web application on 3118). A
 * program home (HOME and XDG folders) outlives the processes started in it, so a restart finds what
 * the last process left. Commands are sent by the program's own main page, as the page's code sends
 * them, through WebKit's remote inspector (WEBKIT_INSPECTOR_HTTP_SERVER on a free loopback port).
 */
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { ws as WebSocket } from 'playwright-core/lib/utilsBundle';
import { REPO_ROOT, STORED_USER, standinControl, startChild, startStandin, stopChild, waitFor } from './harness.mjs';

export const DEV_API_PORT = 8000;
export const DEV_WEB_PORT = 3118;
const APP_ID = 'com.pexalo.desktop';

export function programBinary() {
  if (process.env.PEXALO_BINARY) return process.env.PEXALO_BINARY;
  const buildDir = process.env.BUILD_DIR ?? path.join(REPO_ROOT, 'build');
  return path.join(path.resolve(REPO_ROOT, buildDir), 'pexalo');
}

// Test files run side by side: the development ports are held by one of them at a time, through a
// lock file that names its holder (a holder that has ended leaves a stale lock, which is taken over).
const DEV_PORTS_LOCK = path.join(tmpdir(), `pexalo-dev-ports-${process.getuid?.() ?? 0}.lock`);

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (error) {
    return error.code === 'EPERM';
  }
}

async function lockDevPorts() {
  await waitFor(
    () => {
      try {
        writeFileSync(DEV_PORTS_LOCK, String(process.pid), { flag: 'wx' });
        return true;
      } catch (error) {
        if (error.code !== 'EEXIST') throw error;
      }
      let holder = 0;
      try {
        holder = Number(readFileSync(DEV_PORTS_LOCK, 'utf8'));
      } catch {
        return false;
      }
      if (holder && holder !== process.pid && !alive(holder)) rmSync(DEV_PORTS_LOCK, { force: true });
      return false;
    },
    { timeout: 900000, interval: 200, message: 'the development ports (held by another test file)' },
  );
}

/**
 * The stand-in on the development ports, with STORED_USER known to it (`featureFlags` over the
 * stand-in's default flags of a user); the ports are held until it stops.
 */
export async function startDevStandin({ featureFlags } = {}) {
  await lockDevPorts();
  let standin;
  try {
    standin = await startStandin({ apiPort: DEV_API_PORT, webPort: DEV_WEB_PORT });
    await standinControl(standin, '/__control/user', { token: STORED_USER.token, email: STORED_USER.user.email, feature_flags: featureFlags });
  } catch (error) {
    await standin?.stop();
    rmSync(DEV_PORTS_LOCK, { force: true });
    throw error;
  }
  return {
    ...standin,
    async stop() {
      try {
        await standin.stop();
      } finally {
        rmSync(DEV_PORTS_LOCK, { force: true });
      }
    },
  };
}

/** A private HOME and XDG folders; with `signedIn` the data folder holds STORED_USER's sign-in record. */
export function programHome({ signedIn = true } = {}) {
  const dir = mkdtempSync(path.join(tmpdir(), 'pexalo-program-'));
  const folders = { HOME: 'home', XDG_DATA_HOME: 'data', XDG_STATE_HOME: 'state', XDG_CACHE_HOME: 'cache', XDG_CONFIG_HOME: 'config', XDG_RUNTIME_DIR: 'run' };
  const env = { LANG: 'C', LANGUAGE: '', LC_ALL: '', LC_MESSAGES: '' };
  for (const [name, sub] of Object.entries(folders)) {
    mkdirSync(path.join(dir, sub), { recursive: true, mode: 0o700 });
    env[name] = path.join(dir, sub);
  }
  const dataDir = path.join(dir, 'data', APP_ID);
  if (signedIn) {
    mkdirSync(dataDir, { recursive: true, mode: 0o700 });
    const record = { auth_token: null, user_token: STORED_USER.token, user_data: STORED_USER.user, autostart_enabled_for_user: true };
    writeFileSync(path.join(dataDir, 'pexalo_auth.json'), JSON.stringify({ auth_data: record }), { mode: 0o600 });
  }
  return {
    dir,
    env,
    dataDir,
    /** The chunk files left in the session folders of the chunk store. */
    storedChunks() {
      const store = path.join(dataDir, 'failed_chunks');
      let folders = [];
      try {
        folders = readdirSync(store);
      } catch {
        return [];
      }
      return folders.flatMap((f) => {
        try {
          return readdirSync(path.join(store, f)).filter((n) => n.endsWith('.bin')).map((n) => path.join(f, n));
        } catch {
          return [];
        }
      });
    },
    /** The program's log file. */
    log: () => {
      try {
        return readFileSync(path.join(dir, 'state', APP_ID, 'logs', 'pexalo.log'), 'utf8');
      } catch {
        return '';
      }
    },
    remove: () => rmSync(dir, { recursive: true, force: true }),
  };
}

async function freePort() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

/** The address each window's page is loaded from (a page may change its path later). */
const WINDOW_PAGES = {
  main: 'pexalo://localhost/index.html',
  overlay: 'pexalo://localhost/overlay',
  notification: 'pexalo://localhost/notification',
  'ask-pexalo-panel': 'pexalo://localhost/ask-pexalo-panel',
};

/**
 * The page of window `label` in a running program, seen through the remote inspector: `evaluate` runs
 * an expression in it and answers its value (a promise is waited for).
 */
async function connectPage(inspectorPort, label) {
  const address = WINDOW_PAGES[label];
  if (!address) throw new Error(`no window ${label}`);
  // The inspector lists each web view with the address of its page and its socket.
  const target = await waitFor(
    async () => {
      const html = await (await fetch(`http://127.0.0.1:${inspectorPort}/`)).text();
      for (const m of html.matchAll(/class="targeturl">([^<]*)<.*?\/socket\/(\d+)\/(\d+)\/WebPage/gs)) {
        if (m[1] === address || m[1].startsWith(`${address}/`) || m[1].startsWith(`${address}?`) || m[1].startsWith(`${address}#`)) {
          return `/socket/${m[2]}/${m[3]}/WebPage`;
        }
      }
      return null;
    },
    { timeout: 60000, interval: 250, message: `the page of window ${label} in the program's inspector` },
  );
  const socket = new WebSocket(`ws://127.0.0.1:${inspectorPort}${target}`);
  const pending = new Map();
  let pageTarget;
  let nextId = 1;
  const created = new Promise((resolve) => {
    socket.on('message', (data) => {
      const message = JSON.parse(String(data));
      if (message.method === 'Target.targetCreated' && message.params.targetInfo.type === 'page') {
        pageTarget = message.params.targetInfo.targetId;
        resolve();
      } else if (message.method === 'Target.dispatchMessageFromTarget') {
        const inner = JSON.parse(message.params.message);
        const waiter = pending.get(inner.id);
        if (waiter) {
          pending.delete(inner.id);
          waiter(inner);
        }
      }
    });
  });
  // A page whose web process is gone never answers: fail instead of waiting for ever.
  const bounded = (promise, what) => {
    let timer;
    const expired = new Promise((resolve, reject) => {
      timer = setTimeout(() => reject(new Error(`timed out waiting for ${what} of window ${label}`)), 60000);
    });
    return Promise.race([promise, expired]).finally(() => clearTimeout(timer));
  };
  try {
    await bounded(
      new Promise((resolve, reject) => {
        socket.once('open', resolve);
        socket.once('error', reject);
      }),
      'the inspector connection',
    );
    await bounded(created, 'the inspected page');
  } catch (error) {
    socket.terminate();
    throw error;
  }
  const send = (method, params) =>
    new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, (answer) => (answer.error ? reject(new Error(`${method}: ${answer.error.message}`)) : resolve(answer.result)));
      socket.send(JSON.stringify({ id, method: 'Target.sendMessageToTarget', params: { targetId: pageTarget, message: JSON.stringify({ id, method, params }) } }));
    });
  return {
    async evaluate(expression) {
      const evaluated = await send('Runtime.evaluate', { expression });
      let result = evaluated.result;
      if (evaluated.wasThrown) throw new Error(`page script failed: ${result.description}`);
      if (result.subtype === 'promise' || result.className === 'Promise') {
        const awaited = await send('Runtime.awaitPromise', { promiseObjectId: result.objectId, returnByValue: true });
        if (awaited.wasThrown) throw new Error(`page script failed: ${JSON.stringify(awaited.result.value ?? awaited.result.description)}`);
        result = awaited.result;
      }
      return result.value;
    },
    close: () => socket.close(),
  };
}

/**
 * Starts the program in `home` on the development addresses. Answers its handle once its main page
 * is loaded: `page` is the main page seen through the inspector, `evaluate(label, expression)` runs an
 * expression in the page of window `label` (connected on first use) and answers its value,
 * `ipc(command, args)` sends a command from the main page and answers its value (an error carries the
 * command's rejection text), `stop(signal)` ends it (SIGKILL after 30 s) and answers how it ended,
 * `exited` settles when it ends on its own. With `wrap` ([command, ...args]) the program runs through
 * that command, its path and arguments following the wrapper's own; the wrapper must end in an exec
 * of it, so that `pid` is the program's.
 */
export async function startProgram(home, { args = ['--hidden'], env = {}, wrap = [] } = {}) {
  const inspectorPort = await freePort();
  const [command, ...commandArgs] = [...wrap, programBinary(), ...args];
  const handle = startChild(command, commandArgs, {
    pattern: /Page loaded in window main: pexalo:\/\/localhost\/index\.html/,
    env: { ...home.env, APP_ENV: 'development', WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${inspectorPort}`, ...env },
    label: 'pexalo',
  });
  let page;
  try {
    await handle.ready;
    page = await connectPage(inspectorPort, 'main');
  } catch (error) {
    // Nobody else holds the program yet: end it here, or it would keep the test process alive.
    await stopChild(handle, 'SIGKILL');
    throw error;
  }
  const pages = new Map([['main', Promise.resolve(page)]]);
  const pageOf = (label) => {
    if (!pages.has(label)) {
      const connecting = connectPage(inspectorPort, label);
      // A failed connection is tried again on the next use.
      connecting.catch(() => pages.delete(label));
      pages.set(label, connecting);
    }
    return pages.get(label);
  };
  return {
    pid: handle.child.pid,
    page,
    output: handle.output,
    mark: handle.mark,
    seenAt: handle.seenAt,
    seenAll: handle.seenAll,
    exited: handle.exited,
    async evaluate(label, expression) {
      return (await pageOf(label)).evaluate(expression);
    },
    async ipc(cmd, args = {}) {
      const text = await page.evaluate(
        `window.webkit.messageHandlers.pexalo.postMessage(${JSON.stringify({ cmd, args })}).then((r) => typeof r === 'string' ? r : JSON.stringify(r))`,
      );
      const reply = JSON.parse(text);
      if (reply && typeof reply === 'object' && 'ok' in reply) {
        if (reply.ok) return reply.value;
        throw Object.assign(new Error(`${cmd}: ${JSON.stringify(reply.error)}`), { rejection: reply.error });
      }
      return reply;
    },
    async stop(signal = 'SIGTERM') {
      for (const connecting of pages.values()) connecting.then((p) => p.close(), () => {});
      return stopChild(handle, signal);
    },
  };
}

/** The ids of the running processes whose program is `binary` and whose HOME is `home`'s. */
export function processesOf(home, binary = programBinary()) {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const exe = readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0')[0];
      if (exe !== binary) continue;
      const environ = readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0');
      const state = readFileSync(`/proc/${entry}/stat`, 'utf8').split(') ')[1]?.[0];
      if (state !== 'Z' && environ.includes(`HOME=${home.env.HOME}`)) found.push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  return found;
}
