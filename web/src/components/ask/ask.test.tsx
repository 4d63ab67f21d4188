import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { dispatchNativeEvent, resetBridgeForTests } from '../../bridge';
import { resetClientStateForTests } from '../../lib/api/client';
import type { FeatureFlags } from '../../lib/api/types';
import { installFakeApi, type FakeAnswer } from '../../lib/testing/api';
import { render, resetDataForTests, settle, until, type Rendered } from '../../lib/testing/render';
import { installFakeShell, removeFakeShell } from '../../lib/testing/shell';
import { AppWithToasts } from '../../root/toasts';
import { ChatWindow } from './ChatWindow';
import { askFeatures } from './flags';
import { parseHandOver } from './handOver';
import { captureShortcutLabel } from './screenshots';

let view: Rendered | undefined;

beforeEach(() => {
  resetBridgeForTests();
  resetDataForTests();
  resetClientStateForTests();
  window.localStorage.clear();
  window.localStorage.setItem('pexalo_auth_token', 'tok');
  URL.createObjectURL = vi.fn(() => 'blob:preview');
  URL.revokeObjectURL = vi.fn();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(async () => {
  await view?.unmount();
  view = undefined;
  removeFakeShell();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const $ = <T extends Element = HTMLElement>(selector: string) => view!.container.querySelector<T>(selector);
const $$ = (selector: string) => [...view!.container.querySelectorAll(selector)];

/** The shell: context and screenshot commands as `native` scripts them (a thrown value rejects). */
function shell(native: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  return installFakeShell((cmd, args) => {
    if (cmd in native) return native[cmd]!(args);
    switch (cmd) {
      case 'get_current_api_url':
        return 'http://api.test';
      case 'get_stored_auth':
        return ['tok', { id: 'u1' }];
      case 'check_accessibility_permission':
        return true;
      case 'get_focused_app':
      case 'get_pending_screenshot':
        return null;
      default:
        return null;
    }
  });
}

function api(flags: FeatureFlags | null, routes: Record<string, FakeAnswer> = {}) {
  return installFakeApi({
    'GET /api/users/me/': { id: 'u1', email: 'ada@example.com', name: 'Ada', organization_id: null, feature_flags: flags },
    'GET /api/chats/c1/': { id: 'c1', title: 'Plans', status: 'idle', messages: [], actions: [] },
    'POST /api/chats/attachments/': (r: { body: unknown }) => ({ status: 201, body: { id: `att-${Math.random()}`, file_url: 'http://files.test/x', original_filename: 'x.png', file_type: 'image/png', sent: r.body } }),
    ...routes,
  });
}

async function mountPane(chatId: string | null = 'c1') {
  view = await render(
    <AppWithToasts>
      <ChatWindow chatId={chatId} autoDetectAppContext />
    </AppWithToasts>,
  );
  await until(() => $('textarea') !== null, 'the input');
}

async function typeAndSend(text: string) {
  const area = $<HTMLTextAreaElement>('textarea')!;
  await until(() => !area.disabled, 'an enabled input');
  const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')!.set!;
  act(() => {
    setter.call(area, text);
    area.dispatchEvent(new Event('input', { bubbles: true }));
  });
  act(() => {
    area.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
  });
}

const timelineText = () => $('.chat-panel__timeline')?.textContent ?? '';

describe('the feature flags', () => {
  it.each<[string, FeatureFlags | null, boolean, boolean]>([
    ['no flag object', null, true, false],
    ['panel exactly false', { ask_pexalo_panel: false }, false, false],
    ['panel null', { ask_pexalo_panel: null as unknown as boolean }, true, false],
    ['streaming true', { ask_pexalo_streaming: true }, true, true],
    ['streaming given as text', { ask_pexalo_streaming: 'true' as unknown as boolean }, true, false],
    ['streaming 1', { ask_pexalo_streaming: 1 as unknown as boolean }, true, false],
  ])('%s', (_name, flags, panel, streaming) => {
    expect(askFeatures({ feature_flags: flags })).toEqual({ panel, streaming });
  });

  it.each<[string, FeatureFlags, boolean, string]>([
    ['default flags', {}, true, '/api/chats/'],
    ['panel off', { ask_pexalo_panel: false }, false, '/api/chats/'],
    ['streaming on', { ask_pexalo_streaming: true }, true, '/api/chats/stream/'],
  ])('%s: the pane shows its desktop additions or not, and sends to the right path', async (_name, flags, extras, path) => {
    shell();
    const fake = api(flags, { 'POST /api/chats/': { chat_id: 'c1' }, 'POST /api/chats/stream/': { status: 500 } });
    await mountPane();
    await until(() => fake.count('/api/users/me/') > 0 && fake.count('/api/chats/c1/') > 0, 'the user and the chat');
    await typeAndSend('Hello there');
    await until(() => fake.requests.some((r) => r.method === 'POST' && r.path === path), `a send to ${path}`);
    expect(fake.requests.filter((r) => r.method === 'POST' && /^\/api\/chats\/(stream\/)?$/.test(r.path)).map((r) => r.path)).toEqual([path]);
    expect($('button[aria-label="Take screenshot"]') !== null).toBe(extras);
  });
});

describe('a one-request send that fails', () => {
  it.each([
    [409, true],
    [500, false],
  ])('with status %s (optimistic message kept: %s)', async (status, kept) => {
    shell();
    let answer: (value: unknown) => void = () => {};
    const fake = api({}, { 'POST /api/chats/': () => new Promise((resolve) => (answer = resolve)) });
    await mountPane();
    await until(() => fake.count('/api/chats/c1/') > 0, 'the chat');
    await typeAndSend('Where is the deck?');
    await until(() => fake.count('/api/chats/') > 0 && timelineText().includes('Where is the deck?'), 'the optimistic message');
    await act(async () => answer({ status, body: { detail: 'busy' } }));
    if (kept) {
      // The chat is already working: the message stays, nothing is logged, and the pane stays busy.
      await act(() => new Promise<void>((resolve) => setTimeout(resolve, 50)));
      await settle();
      expect(timelineText()).toContain('Where is the deck?');
      expect(console.error).not.toHaveBeenCalledWith('Failed to send message:', expect.anything());
      expect($<HTMLTextAreaElement>('textarea')!.disabled).toBe(true);
    } else {
      await until(() => !timelineText().includes('Where is the deck?'), 'the message removed');
      expect(console.error).toHaveBeenCalledWith('Failed to send message:', expect.anything());
    }
  });
});

describe('the application context sent with a message', () => {
  const editor = { name: 'Editor', pid: 42, icon: null };
  it.each<[string, Record<string, (args: Record<string, unknown>) => unknown>, Record<string, unknown>, string[]]>([
    [
      'window text and screenshot read',
      { capture_app_context_by_pid: () => 'Quarterly plan', capture_context_screenshot: () => '/data/screenshots/ctx.png', 'plugin:fs|read_file': () => btoa('png') },
      { referenced_app_name: 'Editor', screen_context: 'Quarterly plan' },
      ['screenshot_attachment_id'],
    ],
    [
      'both captures failing',
      {
        capture_app_context_by_pid: () => {
          throw 'no access';
        },
        capture_context_screenshot: () => {
          throw 'Blocking task panicked: x';
        },
      },
      { referenced_app_name: 'Editor' },
      [],
    ],
  ])('%s', async (_name, native, expected, present) => {
    shell({ get_focused_app: () => editor, ...native });
    const fake = api({}, { 'POST /api/chats/': { chat_id: 'c1' } });
    await mountPane();
    await until(() => $('[data-app-chip="selected"]')?.textContent?.includes('Editor') === true, 'the focused application chosen');
    await typeAndSend('What is open?');
    await until(() => fake.requests.some((r) => r.method === 'POST' && r.path === '/api/chats/'), 'the send');
    const body = fake.requests.find((r) => r.method === 'POST' && r.path === '/api/chats/')!.body as Record<string, unknown>;
    expect(body).toMatchObject({ message: 'What is open?', chat_id: 'c1', ...expected });
    const optional = ['screen_context', 'screenshot_attachment_id', 'referenced_app_icon_attachment_id'].filter((k) => k in body);
    expect(optional.sort()).toEqual([...present, ...Object.keys(expected).filter((k) => k !== 'referenced_app_name')].sort());
  });
});

describe('screenshots from the capture shortcut', () => {
  it('adds a path delivered by the pending slot and by the event once, and a new path again', async () => {
    const reads: string[] = [];
    shell({
      get_pending_screenshot: () => '/data/screenshots/one.png',
      'plugin:fs|read_file': (args) => {
        reads.push(String(args.path));
        return btoa('png bytes');
      },
    });
    const fake = api({});
    await mountPane();
    await until(() => reads.length === 1, 'the pending screenshot read');
    await act(async () => dispatchNativeEvent('screenshot-ready', JSON.stringify('/data/screenshots/one.png')));
    await act(async () => dispatchNativeEvent('screenshot-ready', JSON.stringify('/data/screenshots/two.png')));
    await until(() => fake.count('/api/chats/attachments/') === 2, 'two uploads');
    expect(reads).toEqual(['/data/screenshots/one.png', '/data/screenshots/two.png']);
    expect($$('.chat-staged')).toHaveLength(2);
  });

  it('empties the pending slot when the event delivers, so a pane mounted later does not add the screenshot again', async () => {
    // The slot as the shell keeps it: set before the event goes out, emptied by the first take.
    let slot: string | null = null;
    let takes = 0;
    const reads: string[] = [];
    shell({
      get_pending_screenshot: () => {
        takes++;
        const path = slot;
        slot = null;
        return path;
      },
      'plugin:fs|read_file': (args) => {
        reads.push(String(args.path));
        return btoa('png bytes');
      },
    });
    const fake = api({});
    await mountPane();
    slot = '/data/screenshots/one.png';
    await act(async () => dispatchNativeEvent('screenshot-ready', JSON.stringify('/data/screenshots/one.png')));
    await until(() => fake.count('/api/chats/attachments/') === 1 && slot === null, 'the upload and the slot taken');
    await view!.unmount();
    const before = takes;
    await mountPane();
    await until(() => takes > before, 'the new pane asking for the pending screenshot');
    await settle();
    expect(reads).toEqual(['/data/screenshots/one.png']);
    expect($$('.chat-staged')).toHaveLength(0);
  });

  it.each([
    ['linux', 'Super+Shift+K'],
    ['macos', '⌘⇧K'],
    ['windows', 'Ctrl+Shift+K'],
  ] as const)('on %s the shortcut reads %s', (platform, label) => {
    expect(captureShortcutLabel(platform)).toBe(label);
  });
});

describe('the hand-over record', () => {
  it('reads a record, drops what is malformed, and refuses text that is not JSON', () => {
    expect(
      parseHandOver(
        JSON.stringify({
          chatId: 'c1',
          inputText: 'draft',
          attachments: [{ id: 'a1', file_url: 'u', original_filename: 'f.png', file_type: 'image/png' }, { file_url: 'no id' }],
          selectedApp: { name: 'Editor', pid: 7.5 },
        }),
      ),
    ).toEqual({ chatId: 'c1', inputText: 'draft', attachments: [{ id: 'a1', file_url: 'u', original_filename: 'f.png', file_type: 'image/png' }], selectedApp: null });
    expect(parseHandOver('"text"')).toBeNull();
    expect(() => parseHandOver('not json')).toThrow();
  });
});
