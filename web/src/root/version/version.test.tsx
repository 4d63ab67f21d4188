import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetBridgeForTests } from '../../bridge';
import { resetClientStateForTests } from '../../lib/api/client';
import { render, settle, type Rendered } from '../../lib/testing/render';
import { installFakeShell, removeFakeShell } from '../../lib/testing/shell';
import { switchEnvironment } from './environment';
import { ForceUpdateDialog } from './ForceUpdate';
import { UPDATE_CHECK_INTERVAL_MS, UpdateButton } from './UpdateButton';
import { VersionDisplay } from './VersionDisplay';

type Answer = unknown | ((args: Record<string, unknown>) => unknown);

let view: Rendered | undefined;

/** A shell answering from `answers` (a function answer is called with the arguments; a throw rejects). */
function shell(answers: Record<string, Answer>) {
  return installFakeShell(async (cmd, args) => {
    if (!(cmd in answers)) throw `Command ${cmd} not found`;
    const answer = answers[cmd];
    return typeof answer === 'function' ? await (answer as (a: Record<string, unknown>) => unknown)(args) : answer;
  });
}

const commands = (s: ReturnType<typeof installFakeShell>) => s.calls().map((c) => c.cmd);

/** A promise the test settles by hand. */
function deferred<T = unknown>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const UPDATE = { rid: 7, version: '2.0.0', currentVersion: '1.0.0', date: null, body: null };

beforeEach(() => {
  resetBridgeForTests();
  resetClientStateForTests();
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
  for (const level of ['log', 'info', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {});
});

afterEach(async () => {
  await view?.unmount();
  view = undefined;
  removeFakeShell();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const button = () => view!.container.querySelector('button');
const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

describe('forced-update dialog', () => {
  it.each([
    ['recording at the press', { is_recording: [true] }, ['is_recording'], 'Please finish your meeting before updating.'],
    ['no update found', { 'plugin:updater|check': null }, ['is_recording', 'plugin:updater|check'], 'No update available yet.'],
    [
      'the install fails',
      { 'plugin:updater|download_and_install': () => Promise.reject('disk full') },
      ['is_recording', 'plugin:updater|check', 'plugin:updater|download_and_install'],
      'Failed to download update.',
    ],
    [
      'a recording started during the install',
      { is_recording: [false, true] },
      ['is_recording', 'plugin:updater|check', 'plugin:updater|download_and_install', 'is_recording'],
      'Please finish your meeting before updating.',
    ],
    [
      'nothing in the way',
      {},
      ['is_recording', 'plugin:updater|check', 'plugin:updater|download_and_install', 'is_recording', 'restart_after_update'],
      null,
    ],
  ])('%s', async (_name, overrides, sequence, error) => {
    const recording = [...((overrides as { is_recording?: boolean[] }).is_recording ?? [false, false])];
    const install = deferred();
    const s = shell({
      'plugin:updater|check': UPDATE,
      'plugin:updater|download_and_install': () => install.promise,
      restart_after_update: null,
      ...overrides,
      is_recording: () => recording.shift() ?? false,
    });
    view = await render(<ForceUpdateDialog minVersion="3.1.0" />, { data: false });
    expect(view.container.querySelector('p')?.textContent).toContain('update to version 3.1.0 or later');
    await act(async () => button()!.click());
    if (sequence.includes('plugin:updater|download_and_install') && !('plugin:updater|download_and_install' in overrides)) {
      // Busy while the install runs.
      expect(button()!.textContent).toBe('Updating...');
      expect(button()!.disabled).toBe(true);
    }
    install.resolve(null);
    await settle();
    expect(commands(s)).toEqual(sequence);
    const shown = view.container.querySelector('[role="alert"]')?.textContent ?? null;
    if (error === null) {
      expect(shown).toBeNull();
      expect(button()!.disabled).toBe(true);
    } else {
      expect(shown).toContain(error);
      expect(button()!.textContent).toBe('Update now');
      expect(button()!.disabled).toBe(false);
    }
  });
});

describe('an install the system\'s package manager looks after', () => {
  it('the dialog says to update through the package manager and downloads nothing', async () => {
    const s = shell({
      is_recording: false,
      'plugin:updater|check': { ...UPDATE, packageManaged: true },
      'plugin:resources|close': null,
    });
    view = await render(<ForceUpdateDialog minVersion="3.1.0" />, { data: false });
    await act(async () => button()!.click());
    await settle();
    expect(commands(s)).toEqual(['is_recording', 'plugin:updater|check', 'plugin:resources|close']);
    expect(view.container.querySelector('[role="alert"]')?.textContent).toBe(
      "Update Pexalo to version 3.1.0 or later with your system's package manager, then open it again.",
    );
    expect(button()!.disabled).toBe(false);
  });

  it('the top bar names the release and the package manager, and never downloads', async () => {
    const s = shell({
      is_recording: false,
      is_paused: false,
      update_overlay_visibility: null,
      'plugin:updater|check': { ...UPDATE, packageManaged: true },
      'plugin:resources|close': null,
    });
    view = await render(<UpdateButton />, { data: false });
    await settle();
    const note = view.container.querySelector('[data-update-status="package_manager"]');
    expect(note?.textContent).toBe("Pexalo 2.0.0 is available. Update it with your system's package manager.");
    expect(button()).toBeNull();
    await advance(UPDATE_CHECK_INTERVAL_MS);
    expect(commands(s).filter((c) => c.startsWith('plugin:updater'))).toEqual(['plugin:updater|check']);
  });
});

describe('update button', () => {
  function updaterShell(overrides: Record<string, Answer> = {}) {
    return shell({
      is_recording: false,
      is_paused: false,
      update_overlay_visibility: null,
      'plugin:updater|check': UPDATE,
      'plugin:updater|download': null,
      'plugin:updater|install': null,
      'plugin:updater|download_and_install': null,
      'plugin:resources|close': null,
      restart_after_update: null,
      ...overrides,
    });
  }

  const state = () => button()?.getAttribute('data-update-status') ?? 'hidden';

  it('downloads a found update in the background, offers the restart, installs and restarts', async () => {
    const download = deferred();
    const s = updaterShell({ 'plugin:updater|download': () => download.promise });
    view = await render(<UpdateButton />, { data: false });
    await settle();
    expect(state()).toBe('hidden');
    download.resolve(null);
    await settle();
    expect(state()).toBe('ready');
    expect(button()!.textContent).toBe('Restart to update');
    await advance(UPDATE_CHECK_INTERVAL_MS);
    expect(commands(s).filter((c) => c === 'plugin:updater|check')).toHaveLength(1);
    await act(async () => button()!.click());
    await settle();
    expect(commands(s).slice(-3)).toEqual(['plugin:updater|install', 'is_recording', 'restart_after_update']);
    expect(s.calls().find((c) => c.cmd === 'plugin:updater|install')?.args).toEqual({ rid: 7 });
  });

  it('falls back to "manual" when the download fails, and installs in one step from there', async () => {
    const s = updaterShell({ 'plugin:updater|download': () => Promise.reject('offline') });
    view = await render(<UpdateButton />, { data: false });
    await settle();
    expect(state()).toBe('manual');
    expect(button()!.textContent).toBe('Update Pexalo');
    await act(async () => button()!.click());
    await settle();
    expect(commands(s).slice(-3)).toEqual(['plugin:updater|download_and_install', 'is_recording', 'restart_after_update']);
  });

  it.each([
    ['a failure before the install completed returns to the previous state', { 'plugin:updater|install': () => Promise.reject('bad signature') }, 'ready', false],
    ['a recording that started during the install defers the restart', { is_recording: [false, true] }, 'manual', false],
    ['a failed restart after the install leaves "manual"', { restart_after_update: () => Promise.reject('refused') }, 'manual', true],
  ])('%s', async (_name, overrides, after, restartAsked) => {
    const recording = [...((overrides as { is_recording?: boolean[] }).is_recording ?? [])];
    const s = updaterShell({
      ...overrides,
      is_recording: () => (recording.length ? recording.shift() : false),
    });
    view = await render(<UpdateButton />, { data: false });
    await settle();
    expect(state()).toBe('ready');
    await act(async () => button()!.click());
    await settle();
    expect(state()).toBe(after);
    expect(commands(s).includes('restart_after_update')).toBe(restartAsked);
  });

  it('checks again every hour while nothing is found, and releases the handle when removed', async () => {
    let found: unknown = null;
    const s = updaterShell({ 'plugin:updater|check': () => found });
    view = await render(<UpdateButton />, { data: false });
    await settle();
    expect(commands(s).filter((c) => c === 'plugin:updater|check')).toHaveLength(1);
    found = UPDATE;
    await advance(UPDATE_CHECK_INTERVAL_MS - 1);
    expect(commands(s).filter((c) => c === 'plugin:updater|check')).toHaveLength(1);
    await advance(1);
    await settle();
    expect(state()).toBe('ready');
    await view.unmount();
    view = undefined;
    await settle();
    expect(s.calls().find((c) => c.cmd === 'plugin:resources|close')?.args).toEqual({ rid: 7 });
  });

  it('is hidden while a recording runs', async () => {
    updaterShell({ is_recording: true });
    view = await render(<UpdateButton />, { data: false });
    await settle();
    expect(state()).toBe('hidden');
  });
});

describe('environment switch', () => {
  const LIST = [
    ['Production', 'https://api.pexalo.example'],
    ['Staging', 'https://api.staging.pexalo.example'],
    ['Local Development', 'http://localhost:8000'],
  ];

  it.each([
    [
      'while recording',
      true,
      'Staging',
      ['is_recording', 'discard_recording', 'update_overlay_visibility', 'handle_logout', 'clear_auth', 'get_available_api_urls', 'set_api_url', 'get_current_api_url'],
      'https://api.staging.pexalo.example',
    ],
    [
      'with nothing recording',
      false,
      'Local Development',
      ['is_recording', 'handle_logout', 'clear_auth', 'get_available_api_urls', 'set_api_url', 'get_current_api_url'],
      'http://localhost:8000',
    ],
  ])('%s discards, signs out, clears, stores the address and reloads, in that order', async (_name, recording, name, sequence, url) => {
    const s = shell({
      is_recording: recording,
      discard_recording: null,
      update_overlay_visibility: null,
      handle_logout: () => Promise.reject('monitor gone'),
      clear_auth: null,
      get_available_api_urls: LIST,
      set_api_url: null,
      get_current_api_url: url,
    });
    const reload = vi.fn(() => {
      expect(commands(s).at(-1)).toBe('get_current_api_url');
    });
    await switchEnvironment(name, reload);
    expect(commands(s)).toEqual(sequence);
    expect(s.calls().find((c) => c.cmd === 'set_api_url')?.args).toEqual({ url });
    expect(reload).toHaveBeenCalledTimes(1);
  });

  it('a refused address fails the switch and reloads nothing', async () => {
    shell({
      is_recording: false,
      handle_logout: null,
      clear_auth: null,
      get_available_api_urls: [],
      set_api_url: () => Promise.reject('Invalid API URL'),
    });
    const reload = vi.fn();
    await expect(switchEnvironment('Production', reload)).rejects.toBe('Invalid API URL');
    expect(reload).not.toHaveBeenCalled();
  });
});

describe('version label', () => {
  function labelShell(current: string) {
    return shell({
      'plugin:app|version': '1.4.2',
      get_current_api_url: current,
      get_available_api_urls: [
        ['Production', 'https://api.pexalo.example'],
        ['Local Development', 'http://localhost:8000'],
      ],
    });
  }

  const label = () => view!.container.querySelector('[data-version-label]') as HTMLButtonElement;
  const switcherOpen = () => document.querySelector('[data-environment-switcher]') !== null;

  it.each([
    ['https://api.pexalo.example', 'Version 1.4.2'],
    ['http://localhost:8000', 'Version 1.4.2 (Local Development)'],
    ['http://10.0.0.5:9000', 'Version 1.4.2 (Custom)'],
  ])('on %s reads "%s"', async (current, text) => {
    labelShell(current);
    view = await render(<VersionDisplay />, { data: false });
    await settle();
    expect(label().textContent).toBe(text);
  });

  it('opens the switcher after five clicks each within 2000 ms, not when the count ran out', async () => {
    labelShell('http://localhost:8000');
    view = await render(<VersionDisplay />, { data: false });
    await settle();
    for (let i = 0; i < 4; i++) {
      await act(async () => label().click());
      await advance(1900);
    }
    await advance(100);
    await act(async () => label().click());
    expect(switcherOpen()).toBe(false);
    for (let i = 0; i < 4; i++) {
      await act(async () => label().click());
      await advance(1999);
    }
    expect(switcherOpen()).toBe(true);
    expect([...document.querySelectorAll('[data-environment]')].map((b) => [b.getAttribute('data-environment'), b.classList.contains('is-current')])).toEqual([
      ['Production', false],
      ['Local Development', true],
    ]);
  });

  it('opens the switcher after holding the pointer 1000 ms; an earlier release cancels', async () => {
    labelShell('https://api.pexalo.example');
    view = await render(<VersionDisplay />, { data: false });
    await settle();
    const pointer = (type: string) => act(async () => void label().dispatchEvent(new MouseEvent(type, { bubbles: true })));
    await pointer('pointerdown');
    await advance(900);
    await pointer('pointerup');
    await advance(500);
    expect(switcherOpen()).toBe(false);
    await pointer('pointerdown');
    await advance(1000);
    expect(switcherOpen()).toBe(true);
    expect(document.querySelector('.env-production-note')?.textContent).toBe('Currently on ProductionUsing live production data');
  });
});
