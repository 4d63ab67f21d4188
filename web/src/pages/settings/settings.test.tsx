import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetBridgeForTests } from '../../bridge';
import { advance, click, gate, mountWithToasts, shownToasts } from '../../lib/testing/recording';
import type { Rendered } from '../../lib/testing/render';
import { installFakeShell, removeFakeShell } from '../../lib/testing/shell';
import { ThemeProvider } from '../../root/ThemeProvider';
import { DesktopSettings, isLocalServiceAddress } from './DesktopSettings';
import { LanguageAppearanceSettings, languageChoices } from './LanguageAppearanceSettings';

let rendered: Rendered | undefined;

/** Native answers: a value, a rejection text (`{fail}`), or a promise to wait for first (`{wait}`). */
type Answer = unknown;
let answers: Record<string, Answer>;
let held: Record<string, Promise<void>>;

function shell() {
  const fake = installFakeShell(async (cmd) => {
    if (held[cmd]) await held[cmd];
    if (!(cmd in answers)) throw `Command ${cmd} not found`;
    const answer = answers[cmd];
    if (answer && typeof answer === 'object' && 'fail' in answer) throw (answer as { fail: string }).fail;
    return answer;
  });
  return { calls: (cmd: string) => fake.calls().filter((c) => c.cmd === cmd).map((c) => c.args) };
}

beforeEach(() => {
  resetBridgeForTests();
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  held = {};
  answers = {
    is_auto_start_enabled: false,
    get_overlay_enabled: true,
    is_mic_monitoring_active: false,
    get_current_api_url: 'http://localhost:8000',
    enable_auto_start: null,
    disable_auto_start: null,
    set_overlay_enabled: null,
    start_mic_monitoring: null,
    stop_mic_monitoring: null,
    test_notification_native: null,
    'plugin:app|version': '1.2.3',
    get_available_api_urls: [],
    set_user_locale: null,
    'plugin:event|emit': null,
  };
});

afterEach(async () => {
  await rendered?.unmount();
  rendered = undefined;
  removeFakeShell();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const row = (id: string) => document.querySelector<HTMLElement>(`[data-settings-row="${id}"]`);
const switchOf = (id: string) => row(id)?.querySelector<HTMLButtonElement>('[role="switch"]');
const state = (id: string) => [switchOf(id)?.getAttribute('aria-checked'), switchOf(id)?.disabled];

async function mountDesktop() {
  const native = shell();
  rendered = await mountWithToasts(<DesktopSettings />);
  await advance();
  return native;
}

describe('desktop settings', () => {
  it.each([
    ['auto-start', false, 'enable_auto_start', {}, 'Failed to toggle auto-start:'],
    ['show-indicator', true, 'set_overlay_enabled', { enabled: false }, 'Failed to toggle overlay:'],
    ['auto-detect', false, 'start_mic_monitoring', {}, 'Failed to toggle microphone monitoring:'],
  ])('%s: on success shows the new value, on failure keeps the old one', async (id, before, command, args, failureLine) => {
    const native = await mountDesktop();
    expect(state(id)[0]).toBe(String(before));
    await click(switchOf(id));
    expect(native.calls(command)).toEqual([args]);
    expect(state(id)[0]).toBe(String(!before));

    answers[command === 'enable_auto_start' ? 'disable_auto_start' : command === 'start_mic_monitoring' ? 'stop_mic_monitoring' : command] = { fail: 'denied' };
    await click(switchOf(id));
    expect(state(id)[0]).toBe(String(!before));
    expect(console.error).toHaveBeenCalledWith(failureLine, 'denied');
    expect(shownToasts()).toEqual([]);
  });

  it('start at login is disabled while the section loads and while its command runs; the others never are', async () => {
    const loading = gate();
    held.is_auto_start_enabled = loading.promise;
    const native = await mountDesktop();
    expect(state('auto-start')).toEqual(['false', true]);
    expect(state('show-indicator')[1]).toBe(false);
    await act(async () => loading.open());
    await advance();
    expect(state('auto-start')).toEqual(['false', false]);

    const switching = gate();
    held.enable_auto_start = switching.promise;
    held.set_overlay_enabled = switching.promise;
    await click(switchOf('auto-start'));
    await click(switchOf('show-indicator'));
    expect(state('auto-start')).toEqual(['false', true]);
    expect(state('show-indicator')).toEqual(['true', false]);
    await act(async () => switching.open());
    await advance();
    expect(state('auto-start')).toEqual(['true', false]);
    expect(state('show-indicator')).toEqual(['false', false]);
    expect(native.calls('enable_auto_start')).toHaveLength(1);
  });

  it('meeting detection shows whether a monitor runs now', async () => {
    answers.is_mic_monitoring_active = true;
    await mountDesktop();
    expect(state('auto-detect')[0]).toBe('true');
  });

  it('a failed load leaves every switch off and no notification test', async () => {
    answers.get_overlay_enabled = { fail: 'store unreadable' };
    await mountDesktop();
    expect(['auto-start', 'show-indicator', 'auto-detect'].map((id) => state(id))).toEqual([
      ['false', false],
      ['false', false],
      ['false', false],
    ]);
    expect(row('test-notification')).toBeNull();
    expect(console.error).toHaveBeenCalledWith('Failed to load desktop settings:', 'store unreadable');
  });

  it.each([
    ['http://localhost:8000', true],
    ['http://127.0.0.1:41234/', true],
    ['https://api.pexalo.example', false],
    ['https://localhost.example.com', false],
    ['not a url but localhost', true],
    [null, false],
  ])('the service %s is on this machine: %s', (address, local) => {
    expect(isLocalServiceAddress(address)).toBe(local);
  });

  it('the notification test counts 2, 1, 0 and calls the command 2000 ms after the press', async () => {
    const native = await mountDesktop();
    const button = () => row('test-notification')!.querySelector<HTMLButtonElement>('[data-notification-test]')!;
    expect(button().textContent).toBe('Show Notification in 2s');
    await click(button());
    expect([button().textContent, button().disabled]).toEqual(['Showing in 2s...', true]);
    await advance(999);
    expect(button().textContent).toBe('Showing in 2s...');
    await advance(1);
    expect(button().textContent).toBe('Showing in 1s...');
    await advance(999);
    expect(native.calls('test_notification_native')).toHaveLength(0);
    answers.test_notification_native = { fail: 'no notification panel' };
    await advance(1);
    expect(native.calls('test_notification_native')).toHaveLength(1);
    expect([button().textContent, button().disabled]).toEqual(['Show Notification in 2s', false]);
    expect(shownToasts().map((t) => [t.type, t.text])).toEqual([
      ['error', 'Notification Test Failed: Unable to show test notification. This feature requires macOS.'],
    ]);
    expect(console.error).toHaveBeenCalledWith('test_notification_native error', 'no notification panel');
  });

  it('the notification test row is absent against the production service', async () => {
    answers.get_current_api_url = 'https://api.pexalo.example';
    await mountDesktop();
    expect(row('auto-detect')).not.toBeNull();
    expect(row('test-notification')).toBeNull();
  });
});

describe('language and appearance', () => {
  it.each([
    ['Mozilla/5.0 (X11; Linux x86_64)', true, ['🇬🇧 English', '🇩🇰 Dansk', '🇸🇪 Svenska', '🇸🇰 Slovenský', '🇪🇸 Español']],
    ['Mozilla/5.0 (X11; Linux x86_64)', false, ['English', 'Dansk', 'Svenska', 'Slovenský', 'Español']],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', true, ['English', 'Dansk', 'Svenska', 'Slovenský', 'Español']],
  ])('the language menu on %s (flags drawn: %s)', (agent, drawsFlags, labels) => {
    expect(languageChoices(agent, drawsFlags).map((c) => c.label)).toEqual(labels);
  });

  async function choose(menuLabel: string, option: string) {
    const trigger = document.querySelector<HTMLElement>(`[aria-label="${menuLabel}"]`)!;
    await act(async () => {
      trigger.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, button: 0, pointerType: 'mouse' }));
    });
    await advance();
    await click(document.querySelector(`[data-option="${option}"]`));
  }

  it('choosing Dansk stores "da" natively and tells every window; a failure keeps the language and says so', async () => {
    const native = shell();
    rendered = await mountWithToasts(
      <ThemeProvider>
        <LanguageAppearanceSettings />
      </ThemeProvider>,
    );
    const changes: string[] = [];
    window.addEventListener('locale-change', (event) => changes.push((event as CustomEvent<string>).detail));
    await choose('Select language', 'da');
    expect(native.calls('set_user_locale')).toEqual([{ locale: 'da' }]);
    expect(native.calls('plugin:event|emit')).toEqual([{ event: 'locale-changed', payload: 'da' }]);
    expect(changes).toEqual(['da']);

    answers.set_user_locale = { fail: 'cannot save settings' };
    await choose('Select language', 'sv');
    expect(changes).toEqual(['da']);
    expect(shownToasts().map((t) => t.text)).toEqual(['Language Change Failed: Unable to change language. Please try again.']);
  });

  it('choosing a theme applies it to the window', async () => {
    shell();
    rendered = await mountWithToasts(
      <ThemeProvider>
        <LanguageAppearanceSettings />
      </ThemeProvider>,
    );
    await choose('Color theme', 'dark');
    await advance(10);
    expect(document.documentElement.classList.contains('dark')).toBe(true);
    expect(window.localStorage.getItem('theme')).toBe('dark');
  });
});
