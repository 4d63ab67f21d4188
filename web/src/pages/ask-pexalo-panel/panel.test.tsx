import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { dispatchNativeEvent, resetBridgeForTests } from '../../bridge';
import { resetClientStateForTests } from '../../lib/api/client';
import { installFakeApi } from '../../lib/testing/api';
import { render, resetDataForTests, until, type Rendered } from '../../lib/testing/render';
import { installFakeShell, removeFakeShell } from '../../lib/testing/shell';
import { AppWithToasts } from '../../root/toasts';
import { isToggleClick } from './bubble';
import AskPexaloPanelPage, { RESET_AFTER_SHOW_MS } from './index';

let view: Rendered | undefined;

beforeEach(() => {
  resetBridgeForTests();
  resetDataForTests();
  resetClientStateForTests();
  window.localStorage.setItem('pexalo_auth_token', 'tok');
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(async () => {
  await view?.unmount();
  view = undefined;
  removeFakeShell();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const $ = <T extends Element = HTMLElement>(selector: string) => view!.container.querySelector<T>(selector);

async function mountPanel() {
  const shell = installFakeShell((cmd) => {
    if (cmd === 'get_current_api_url') return 'http://api.test';
    if (cmd === 'get_stored_auth') return ['tok', { id: 'u1' }];
    if (cmd === 'check_accessibility_permission') return false;
    return null;
  }, 'ask-pexalo-panel');
  installFakeApi({
    'GET /api/users/me/': { id: 'u1', email: 'a@example.com', name: 'Ada', organization_id: null },
    'GET /api/chats/': [],
    'GET /api/chats/c9/': { id: 'c9', title: 'Handed over', status: 'idle', messages: [], actions: [] },
  });
  view = await render(
    <AppWithToasts>
      <AskPexaloPanelPage />
    </AppWithToasts>,
  );
  await until(() => $('.ask-bubble') !== null, 'the bubble');
  const expandCalls = () => shell.calls().filter((c) => c.cmd === 'set_ask_pexalo_panel_expanded').map((c) => c.args.expanded);
  return { shell, expandCalls };
}

const emit = (name: string, payload: unknown) => act(async () => dispatchNativeEvent(name, JSON.stringify(payload)));
const waitFor = (ms: number) => act(() => new Promise<void>((resolve) => setTimeout(resolve, ms)));

describe('the bubble', () => {
  it.each([
    ['no press noted', null, { x: 10, y: 10 }, false],
    ['released on the spot', { x: 100, y: 100 }, { x: 100, y: 100 }, true],
    ['4 px away on both axes', { x: 100, y: 100 }, { x: 104, y: 96 }, true],
    ['5 px away horizontally (a move)', { x: 100, y: 100 }, { x: 105, y: 100 }, false],
    ['5 px away vertically (a move)', { x: 100, y: 100 }, { x: 100, y: 95 }, false],
  ])('%s: toggles %s', (_name, press, release, toggles) => {
    expect(isToggleClick(press, release)).toBe(toggles);
  });
});

describe('the panel page', () => {
  it('ignores a hand-over that is not JSON, and opens expanded on a hand-over that arrives after a show', async () => {
    const { shell, expandCalls } = await mountPanel();
    expect(shell.calls().filter((c) => c.cmd === 'ask_pexalo_panel_react_ready')).toHaveLength(1);

    await emit('main-to-panel-transfer-ready', '{not json');
    expect($('.ask-bubble')).not.toBeNull();
    expect(expandCalls()).toEqual([]);

    await emit('show-ask-pexalo-panel', null);
    await emit('main-to-panel-transfer-ready', JSON.stringify({ chatId: 'c9', inputText: 'carried text', attachments: [], selectedApp: null }));
    await waitFor(RESET_AFTER_SHOW_MS + 50);
    await until(() => $<HTMLTextAreaElement>('textarea')?.value === 'carried text', 'the carried text in the pane');
    expect($('.ask-panel')).not.toBeNull();
    expect(expandCalls()).toEqual([true]);
  });

  it('folds back to the bubble after a show, unless the window is expanded right after it', async () => {
    await mountPanel();
    await emit('set-ask-pexalo-panel-expanded', true);
    await until(() => $('.ask-panel') !== null, 'expanded');
    await emit('show-ask-pexalo-panel', null);
    await until(() => $('.ask-bubble') !== null, 'collapsed after the show');

    await emit('show-ask-pexalo-panel', null);
    await emit('set-ask-pexalo-panel-expanded', true);
    await waitFor(RESET_AFTER_SHOW_MS + 50);
    expect($('.ask-panel')).not.toBeNull();
  });
});
