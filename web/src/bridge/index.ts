/**
 * The desktop bridge: the ONE module through which pages call native commands and follow native events.
 *
 * Contract with the native shell (the C++ side matches it exactly):
 *
 * - Before any page script runs, the shell injects
 *     window.__PEXALO__ = { label: string, transport: "webkit" | "http", base?: string, secret?: string }
 *   An absent object means a plain browser without the shell: `isDesktop()` is false, `invoke` rejects with
 *   "not running in the desktop app" and `listen` registers nothing (it still returns an unlisten function).
 *
 * - invoke, transport "webkit" (the product): `window.webkit.messageHandlers.pexalo.postMessage({cmd, args})`
 *   answers a promise (WebKit's script-message handler with reply) that resolves to
 *   `{ok: true, value}` or `{ok: false, error: string}`. The bridge resolves with `value` or rejects with the
 *   plain error string (never an Error object).
 *
 * - invoke, transport "http" (the test host): POST `${base}/ipc/${cmd}` with the headers X-Bridge-Secret,
 *   X-Window-Label and Content-Type: application/json, the body the JSON of the arguments.
 *   200 → the JSON value; 400 → a JSON string, rejected as that string; anything else, or a network
 *   failure, rejects with a descriptive string.
 *
 * - events, transport "webkit": the shell evaluates `window.__PEXALO_EVENT__(name, payloadJson)` in the
 *   windows an event is meant for; `payloadJson` is the payload as JSON text ("null" or an empty text for
 *   no payload). The dispatcher parses it and hands the value to every listener of that name.
 *   An event sent to every window reaches only the windows whose page follows it: when a name gets its first
 *   listener the page calls `plugin:event|listen` with `{event: name}` (answer: a numeric id), and when its
 *   last listener goes, `plugin:event|unlisten` with `{event: name, eventId: id}`. A page that loads anew
 *   starts with no such registrations (the shell forgets the previous page's); its listeners make them again.
 *
 * - events, transport "http": one EventSource on `${base}/events?secret=${encodeURIComponent(secret)}`; each
 *   message's SSE `event:` is the event name and its `data:` is `{"target": label | null, "payload": ...}`;
 *   it is delivered when `target` is null (or absent) or equals this window's label.
 *
 * - emit(name, payload): page-to-page events go through the native command `plugin:event|emit` with the
 *   arguments `{event: name, payload}`; the native side fans the event out to every window (this one
 *   included) like its own events.
 */

export type Transport = 'webkit' | 'http';

/** The object the desktop shell injects into every page before the page's scripts run. */
export interface ShellInfo {
  label: string;
  transport: Transport;
  /** http transport only: the test host's origin, e.g. "http://127.0.0.1:41234" (no trailing "/"). */
  base?: string;
  /** http transport only: the per-run secret of the test host. */
  secret?: string;
  /** An error-report address (DSN) the shell gives the pages at run time; used when the build has none. */
  errorReportDsn?: string;
}

/** The reply of the WebKit script-message handler. */
export type NativeReply = { ok: true; value: unknown } | { ok: false; error: string };

export type EventHandler<T = unknown> = (payload: T) => void;
export type UnlistenFn = () => void;

interface WebKitMessageHandler {
  postMessage(message: unknown): Promise<unknown>;
}

declare global {
  interface Window {
    __PEXALO__?: ShellInfo;
    __PEXALO_EVENT__?: (name: string, payloadJson?: string | null) => void;
    webkit?: { messageHandlers?: Record<string, WebKitMessageHandler | undefined> };
  }
}

export const NOT_DESKTOP_ERROR = 'not running in the desktop app';

/** The native command that page-to-page events travel through. */
export const EMIT_COMMAND = 'plugin:event|emit';
/** The native commands through which a page tells the shell which events it follows (transport "webkit"). */
export const LISTEN_COMMAND = 'plugin:event|listen';
export const UNLISTEN_COMMAND = 'plugin:event|unlisten';

const TAG = '[bridge]';

function shell(): ShellInfo | undefined {
  if (typeof window === 'undefined') return undefined;
  const info = window.__PEXALO__;
  return info && typeof info === 'object' ? info : undefined;
}

/** True inside the desktop shell (the shell injected `window.__PEXALO__`). */
export function isDesktop(): boolean {
  return shell() !== undefined;
}

/** The object the shell injected, or undefined outside the shell. */
export function shellInfo(): ShellInfo | undefined {
  return shell();
}

/** Alias of `isDesktop`. */
export const isDesktopShell = isDesktop;

/** The label of this page's window ("main", "overlay", "notification", "ask-pexalo-panel"), or null. */
export function currentWindowLabel(): string | null {
  const label = shell()?.label;
  return typeof label === 'string' && label !== '' ? label : null;
}

/** True outside the shell, in the window labelled "main", and when the label cannot be read. */
export function isMainWindow(): boolean {
  const label = currentWindowLabel();
  return label === null || label === 'main';
}

function describe(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message || reason.name;
  try {
    return JSON.stringify(reason) ?? String(reason);
  } catch {
    return String(reason);
  }
}

async function invokeWebKit(cmd: string, args: object): Promise<unknown> {
  const handler = window.webkit?.messageHandlers?.pexalo;
  if (!handler || typeof handler.postMessage !== 'function') {
    throw `command ${cmd} failed: the desktop message handler is not available`;
  }
  let reply: unknown;
  try {
    reply = await handler.postMessage({ cmd, args });
  } catch (reason) {
    throw describe(reason);
  }
  if (typeof reply === 'string') {
    // Tolerate a reply handed over as JSON text.
    try {
      reply = JSON.parse(reply);
    } catch {
      throw `command ${cmd} failed: unreadable reply from the desktop app`;
    }
  }
  if (reply && typeof reply === 'object' && 'ok' in reply) {
    const r = reply as { ok: unknown; value?: unknown; error?: unknown };
    if (r.ok === true) return r.value === undefined ? null : r.value;
    if (r.ok === false) throw typeof r.error === 'string' ? r.error : describe(r.error);
  }
  throw `command ${cmd} failed: unreadable reply from the desktop app`;
}

async function invokeHttp(info: ShellInfo, cmd: string, args: object): Promise<unknown> {
  const url = `${info.base ?? ''}/ipc/${cmd}`;
  let response: Response;
  try {
    response = await fetch(url, {
      method: 'POST',
      headers: {
        'X-Bridge-Secret': info.secret ?? '',
        'X-Window-Label': info.label,
        'Content-Type': 'application/json',
      },
      body: JSON.stringify(args),
    });
  } catch (reason) {
    throw `command ${cmd} failed: network error: ${describe(reason)}`;
  }
  let text: string;
  try {
    text = await response.text();
  } catch (reason) {
    throw `command ${cmd} failed: could not read the answer (HTTP ${response.status}): ${describe(reason)}`;
  }
  if (response.status === 200) {
    if (text === '') return null;
    try {
      return JSON.parse(text) as unknown;
    } catch {
      throw `command ${cmd} failed: the answer is not JSON (HTTP 200)`;
    }
  }
  if (response.status === 400) {
    let error: unknown;
    try {
      error = JSON.parse(text);
    } catch {
      error = text;
    }
    throw typeof error === 'string' ? error : describe(error);
  }
  throw `command ${cmd} failed: HTTP ${response.status}${text ? `: ${text.slice(0, 200)}` : ''}`;
}

/**
 * Calls a native command. Resolves with the command's value; rejects with one plain string (the native
 * side's error text, or a descriptive text for transport failures).
 */
export function invoke<T = unknown>(cmd: string, args?: object): Promise<T> {
  const info = shell();
  if (!info) return Promise.reject(NOT_DESKTOP_ERROR);
  const body = args ?? {};
  const call = info.transport === 'http' ? invokeHttp(info, cmd, body) : invokeWebKit(cmd, body);
  return call as Promise<T>;
}

/* ----------------------------------------------------------------------------------------------------- */
/* Events                                                                                                 */
/* ----------------------------------------------------------------------------------------------------- */

const listeners = new Map<string, Set<EventHandler>>();

/**
 * Transport "webkit": per event name this page follows, its registration with the shell (the id the shell
 * answered, or null when the registration failed).
 */
const registrations = new Map<string, Promise<number | null>>();

function register(name: string): void {
  if (registrations.has(name)) return;
  registrations.set(
    name,
    invoke<unknown>(LISTEN_COMMAND, { event: name }).then(
      (id) => (typeof id === 'number' ? id : null),
      (error: unknown) => {
        console.error(TAG, `following "${name}" failed:`, error);
        return null;
      },
    ),
  );
}

function unregister(name: string): void {
  const registration = registrations.get(name);
  if (!registration) return;
  registrations.delete(name);
  // Commands reach the shell in the order they are sent, and it drops registrations by id: a new
  // registration of the same name made before this one's id came back is not affected.
  void registration.then((id) => {
    if (id === null) return;
    invoke(UNLISTEN_COMMAND, { event: name, eventId: id }).catch((error: unknown) => {
      console.error(TAG, `unfollowing "${name}" failed:`, error);
    });
  });
}

let eventSource: EventSource | null = null;
/** Event names the EventSource already forwards. */
const sseNames = new Set<string>();

function deliver(name: string, payload: unknown): void {
  const set = listeners.get(name);
  if (!set) return;
  for (const handler of [...set]) {
    try {
      handler(payload);
    } catch (error) {
      console.error(TAG, `listener of "${name}" failed:`, error);
    }
  }
}

/** The dispatcher the native side calls (transport "webkit"): `__PEXALO_EVENT__(name, payloadJson)`. */
export function dispatchNativeEvent(name: string, payloadJson?: string | null): void {
  let payload: unknown = null;
  if (typeof payloadJson === 'string') {
    if (payloadJson !== '') {
      try {
        payload = JSON.parse(payloadJson);
      } catch {
        console.warn(TAG, `event "${name}" dropped: its payload is not JSON`);
        return;
      }
    }
  } else if (payloadJson !== undefined && payloadJson !== null) {
    payload = payloadJson; // a value handed over directly
  }
  deliver(String(name), payload);
}

function handleSseMessage(name: string, data: string): void {
  let message: unknown;
  try {
    message = JSON.parse(data);
  } catch {
    console.warn(TAG, `event "${name}" dropped: its data is not JSON`);
    return;
  }
  if (!message || typeof message !== 'object') return;
  const { target, payload } = message as { target?: unknown; payload?: unknown };
  if (target !== null && target !== undefined && target !== currentWindowLabel()) return;
  deliver(name, payload === undefined ? null : payload);
}

function subscribeSse(info: ShellInfo, name: string): void {
  if (typeof EventSource === 'undefined') return;
  if (!eventSource) {
    const url = `${info.base ?? ''}/events?secret=${encodeURIComponent(info.secret ?? '')}`;
    eventSource = new EventSource(url);
  }
  if (sseNames.has(name)) return;
  sseNames.add(name);
  eventSource.addEventListener(name, (event: Event) => {
    handleSseMessage(name, String((event as MessageEvent).data ?? ''));
  });
}

/**
 * Follows a native (or page-to-page) event. Returns the function that removes this listener; calling it
 * more than once is harmless. Outside the shell nothing is registered.
 */
export function listen<T = unknown>(name: string, handler: EventHandler<T>): UnlistenFn {
  const info = shell();
  if (!info) return () => {};
  let set = listeners.get(name);
  if (!set) {
    set = new Set();
    listeners.set(name, set);
  }
  // Wrap so that the same handler registered twice gets two independent registrations.
  const entry: EventHandler = (payload) => handler(payload as T);
  set.add(entry);
  if (info.transport === 'http') {
    subscribeSse(info, name);
  } else {
    register(name);
  }
  return () => {
    const current = listeners.get(name);
    if (!current || !current.delete(entry)) return;
    if (current.size === 0) {
      listeners.delete(name);
      unregister(name);
    }
  };
}

/** Sends a page-to-page event to every window through the native side. */
export function emit(name: string, payload?: unknown): Promise<void> {
  return invoke<unknown>(EMIT_COMMAND, { event: name, payload: payload === undefined ? null : payload }).then(
    () => undefined,
  );
}

/** Test support: forget listeners and close the event stream. */
export function resetBridgeForTests(): void {
  listeners.clear();
  registrations.clear();
  sseNames.clear();
  eventSource?.close();
  eventSource = null;
}

if (typeof window !== 'undefined') {
  window.__PEXALO_EVENT__ = dispatchNativeEvent;
}
