import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetClientStateForTests } from '../../lib/api/client';
import type { CrmProperty, IntegrationRegistryEntry } from '../../lib/api/types';
import { installFakeApi, type FakeAnswer } from '../../lib/testing/api';
import { advance } from '../../lib/testing/recording';
import { render, resetDataForTests, settle, until, type Rendered } from '../../lib/testing/render';
import { ThemeProvider } from '../../root/ThemeProvider';
import { AppWithToasts } from '../../root/toasts';
import SettingsPage from './index';
import { relativeApiPath } from './integrationConnect';
import { addVocabularyWord } from './settingsData';

let view: Rendered | undefined;

beforeEach(() => {
  resetDataForTests();
  resetClientStateForTests();
  window.localStorage.clear();
  window.localStorage.setItem('pexalo_auth_token', 'tok');
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(async () => {
  await view?.unmount();
  view = undefined;
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const USER = { id: 'u1', name: 'Ada', email: 'ada@example.com', organization_id: 'o1', feature_flags: {} };
const SETTINGS = {
  email_notifications_enabled: true,
  marketing_emails_enabled: false,
  pexalo_language: 'danish',
  default_summary_structure: null,
};
const integration = (key: string, fields: Partial<IntegrationRegistryEntry> = {}): IntegrationRegistryEntry => ({
  key,
  name: key,
  status: 'available',
  scope: 'personal',
  connect_url: `/api/integrations/connect/${key}/`,
  disconnect_url: `/api/integrations/disconnect/${key}/`,
  ...fields,
});

function api(routes: Record<string, FakeAnswer> = {}, { admin = true } = {}) {
  return installFakeApi({
    'GET /api/users/me/': { ...USER, is_admin: admin },
    'GET /api/users/me/settings/': SETTINGS,
    'GET /api/summary-templates/': [{ id: 't1', name: 'Sales call' }],
    'GET /api/organizations/o1/': { id: 'o1', organization_name: 'Acme' },
    'GET /api/organizations/o1/settings/': { ai_prompt: '', vocabulary: ['Pexalo'], default_language: 'english', default_summary_structure: 't1' },
    'GET /api/integration-registry/': [],
    'PATCH /api/users/me/': {},
    'PATCH /api/users/me/settings/': {},
    'PATCH /api/organizations/o1/': {},
    'PATCH /api/organizations/o1/settings/': {},
    ...routes,
  });
}

async function mount(url: string) {
  window.history.replaceState(null, '', url);
  view = await render(
    <ThemeProvider>
      <AppWithToasts>
        <SettingsPage />
      </AppWithToasts>
    </ThemeProvider>,
  );
}

const $ = (selector: string) => document.querySelector<HTMLElement>(selector);
const $$ = (selector: string) => [...document.querySelectorAll<HTMLElement>(selector)];
const byText = (selector: string, text: string) => $$(selector).find((el) => el.textContent?.trim() === text);
async function type(element: HTMLInputElement | null, value: string) {
  if (!element) throw new Error('no field');
  const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(element), 'value')!.set!;
  await act(async () => {
    setter.call(element, value);
    element.dispatchEvent(new Event('input', { bubbles: true }));
  });
}
const click = (element: Element | null | undefined) =>
  act(async () => {
    if (!element) throw new Error('nothing to click');
    (element as HTMLElement).click();
  });
const toasts = () => $$('[data-toast-id]').map((el) => `${el.getAttribute('data-toast-type')}: ${el.textContent}`);

describe('the sections', () => {
  it.each([
    ['/settings', true, 'account', ['account', 'organization', 'integrations', 'app']],
    ['/settings?tab=nonsense', true, 'account', ['account', 'organization', 'integrations', 'app']],
    ['/settings?tab=organization', true, 'organization', ['account', 'organization', 'integrations', 'app']],
    ['/settings?tab=integrations', false, 'integrations', ['account', 'integrations', 'app']],
    ['/settings?tab=app', false, 'app', ['account', 'integrations', 'app']],
  ])('%s (administrator: %s) shows %s', async (url, admin, section, entries) => {
    api({}, { admin });
    await mount(url);
    const shown = section === 'app' ? 'language-appearance' : section;
    await until(() => $(`[data-settings-section="${shown}"]`) !== null, section);
    await until(() => $$('[data-settings-tab]').length === entries.length, 'navigation');
    expect($$('[data-settings-tab]').map((el) => el.dataset.settingsTab)).toEqual(entries);
    expect($('[aria-current="page"]')?.dataset.settingsTab).toBe(section);
  });

  it('shows a non-administrator who asks for the organization the navigation without it and an empty side', async () => {
    const fake = api({}, { admin: false });
    await mount('/settings?tab=organization');
    await until(() => fake.count('/api/users/me/') > 0);
    await settle();
    expect($('.settings-column')?.childElementCount).toBe(0);
    expect(fake.count('/api/organizations/o1/settings/')).toBe(0);
  });

  it('moves tab=agents to the agents page and a chosen section into the address', async () => {
    api();
    await mount('/settings?tab=agents');
    await until(() => window.location.pathname === '/agents');
    expect(window.location.search).toBe('');

    await view?.unmount();
    await mount('/settings?tab=app');
    await until(() => $('[data-settings-tab="integrations"]') !== null);
    await click($('[data-settings-tab="integrations"]'));
    expect(`${window.location.pathname}${window.location.search}`).toBe('/settings?tab=integrations');
    await click($('[data-settings-tab="account"]'));
    expect(`${window.location.pathname}${window.location.search}`).toBe('/settings');
  });
});

describe('saving the account', () => {
  it.each([
    ['an unchanged name', 'Ada', null],
    ['the same name with blanks around it', '  Ada  ', null],
    ['a blank name', '   ', null],
    ['a new name, trimmed', '  Ada Lindqvist ', { name: 'Ada Lindqvist' }],
  ])('%s: name PATCH %j, then the settings with all four values', async (_case, typed, namePatch) => {
    const fake = api();
    await mount('/settings');
    await until(() => $('input[name="name"]') !== null);
    await type($('input[name="name"]') as HTMLInputElement, typed);
    await click($('[data-settings-save]'));
    await until(() => fake.requests.some((r) => r.method === 'PATCH' && r.path === '/api/users/me/settings/'), 'settings PATCH');
    const patches = fake.requests.filter((r) => r.method === 'PATCH');
    const expected = [
      ...(namePatch ? [{ path: '/api/users/me/', body: namePatch }] : []),
      {
        path: '/api/users/me/settings/',
        body: { email_notifications_enabled: true, marketing_emails_enabled: false, pexalo_language: 'danish', default_summary_structure: null },
      },
    ];
    expect(patches.map(({ path, body }) => ({ path, body }))).toEqual(expected);
    await until(() => toasts().length > 0);
    expect(toasts()).toEqual(['success: Your settings have been saved.']);
  });

  it('stops when the name cannot be saved and says so, leaving the settings unsent', async () => {
    const fake = api({ 'PATCH /api/users/me/': { status: 500, body: { detail: 'boom' } } });
    await mount('/settings');
    await until(() => $('input[name="name"]') !== null);
    await type($('input[name="name"]') as HTMLInputElement, 'Grace');
    await click($('[data-settings-save]'));
    await until(() => toasts().length > 0);
    expect(toasts()[0]).toContain('Could not save your settings');
    expect(fake.requests.filter((r) => r.method === 'PATCH').map((r) => r.path)).toEqual(['/api/users/me/']);
  });

  it('reset brings back the loaded values', async () => {
    api();
    await mount('/settings');
    await until(() => $('input[name="name"]') !== null);
    await type($('input[name="name"]') as HTMLInputElement, 'Someone else');
    await click(byText('button', 'Reset'));
    expect(($('input[name="name"]') as HTMLInputElement).value).toBe('Ada');
  });
});

describe('the organization', () => {
  it.each([
    ['a word, trimmed', ['Pexalo'], '  Kubernetes ', ['Pexalo', 'Kubernetes']],
    ['a word already listed', ['Pexalo'], ' Pexalo', ['Pexalo']],
    ['a blank text', ['Pexalo'], '   ', ['Pexalo']],
    ['255 characters', [], 'x'.repeat(255), ['x'.repeat(255)]],
    ['256 characters', [], 'x'.repeat(256), []],
  ])('vocabulary: adding %s', (_case, words, typed, expected) => {
    expect(addVocabularyWord(words, typed)).toEqual(expected);
  });

  it('adds a word on Enter, saves the new name first and then the settings with the vocabulary', async () => {
    const fake = api();
    await mount('/settings?tab=organization');
    await until(() => $('input[name="vocabulary"]') !== null);
    const input = $('input[name="vocabulary"]') as HTMLInputElement;
    for (const word of ['Kubernetes', 'Pexalo']) {
      await type(input, word);
      await act(async () => {
        input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
      });
    }
    expect($$('[data-vocabulary-word]').map((el) => el.dataset.vocabularyWord)).toEqual(['Pexalo', 'Kubernetes']);
    await click($('[aria-label="Remove Pexalo"]'));
    await type($('input[name="organization_name"]') as HTMLInputElement, ' Acme Ltd ');
    await click($('[data-settings-save]'));
    await until(() => fake.requests.some((r) => r.method === 'PATCH' && r.path === '/api/organizations/o1/settings/'));
    expect(fake.requests.filter((r) => r.method === 'PATCH').map(({ path, body }) => ({ path, body }))).toEqual([
      { path: '/api/organizations/o1/', body: { organization_name: 'Acme Ltd' } },
      {
        path: '/api/organizations/o1/settings/',
        body: { ai_prompt: '', default_language: 'english', default_summary_structure: 't1', vocabulary: ['Kubernetes'] },
      },
    ]);
  });
});

describe('integrations', () => {
  it.each([
    ['/api/integrations/connect/slack/', '/api/integrations/connect/slack/'],
    ['https://elsewhere.example/api/connect/', null],
    ['//elsewhere.example/api/connect/', null],
    ['/api//elsewhere.example/', null],
    ['/api/../admin/', null],
    ['/api/%2e%2e/admin/', null],
    ['/api/connect/?next=https://elsewhere.example', null],
    ['/api/{id}/', null],
    ['/api\\connect', null],
    ['/other/connect/', null],
    ['api/connect/', null],
    [42, null],
  ])('an address %j is accepted as %j', (value, expected) => {
    expect(relativeApiPath(value)).toBe(expected);
  });

  it('refuses an absolute connect address: nothing is sent and the user is told', async () => {
    const fake = api({
      'GET /api/integration-registry/': [integration('slack', { connect_url: 'https://elsewhere.example/api/integrations/connect/slack/' })],
    });
    await mount('/settings?tab=integrations');
    await until(() => $('[data-integration-action="connect"]') !== null);
    await click($('[data-integration-action="connect"]'));
    await until(() => toasts().length > 0);
    expect(toasts()).toEqual(['error: Could not connect the integration. Please try again.']);
    expect(fake.requests.filter((r) => r.method === 'POST')).toEqual([]);
    expect(fake.fetch.mock.calls.every(([url]) => String(url).startsWith(window.location.origin) || String(url).includes('/api/'))).toBe(true);
    expect(fake.fetch.mock.calls.some(([url]) => String(url).includes('elsewhere'))).toBe(false);
    expect(($('[data-integration-action="connect"]') as HTMLButtonElement).disabled).toBe(false);
  });

  it('shows the buttons disabled, with the reason, to a user who is not an administrator', async () => {
    api(
      {
        'GET /api/integration-registry/': [
          integration('hubspot', { status: 'connected', requires_admin: true, has_settings: true, scope: 'organization' }),
          integration('salesforce', { requires_admin: true }),
        ],
      },
      { admin: false },
    );
    await mount('/settings?tab=integrations');
    await until(() => $$('.integration-card').length === 2);
    expect(($('[data-integration-action="disconnect"]') as HTMLButtonElement).disabled).toBe(true);
    expect(($('[data-integration-action="connect"]') as HTMLButtonElement).disabled).toBe(true);
    expect($('[data-integration-action="settings"]')).toBeNull();
    expect($$('.integration-card-admin')).toHaveLength(2);
  });

  it("opens the calendars' settings dialog from either calendar's card, reads the settings and saves a change", async () => {
    const fake = api({
      'GET /api/integration-registry/': [
        integration('google_calendar', { status: 'connected', has_settings: true }),
        integration('outlook_calendar', { status: 'connected', has_settings: true }),
      ],
      'GET /api/calendar/settings/': { auto_join_enabled: false },
      'PATCH /api/calendar/settings/': (request: { body: unknown }) => request.body,
    });
    await mount('/settings?tab=integrations');
    await until(() => $$('[data-integration-action="settings"]').length === 2, 'a settings button on both cards');
    expect($('[data-calendar-settings]')).toBeNull();
    await click($('[data-integration="outlook_calendar"] [data-integration-action="settings"]'));
    await until(() => $('[data-auto-join]')?.getAttribute('aria-checked') === 'false' && !($('[data-auto-join]') as HTMLButtonElement).disabled);
    expect(fake.count('/api/calendar/settings/')).toBe(1);
    await click($('[data-auto-join]'));
    await click($('[data-calendar-settings-save]'));
    await until(() => $('[data-calendar-settings]') === null, 'the dialog closes after saving');
    expect(fake.requests.filter((r) => r.method === 'PATCH').map((r) => [r.path, r.body])).toEqual([
      ['/api/calendar/settings/', { auto_join_enabled: true }],
    ]);
  });

  it('disconnects after the confirmation and reads the registry again', async () => {
    let connected = true;
    const fake = api({
      'GET /api/integration-registry/': () => [integration('slack', { status: connected ? 'connected' : 'available' })],
      'POST /api/integrations/disconnect/slack/': () => {
        connected = false;
        return {};
      },
    });
    await mount('/settings?tab=integrations');
    await until(() => $('[data-integration-action="disconnect"]') !== null);
    await click($('[data-integration-action="disconnect"]'));
    await until(() => $('[data-confirm-disconnect]') !== null);
    expect(fake.count('/api/integrations/disconnect/slack/')).toBe(0);
    await click($('[data-confirm-disconnect]'));
    await until(() => $('[data-integration-action="connect"]') !== null, 'connect shown');
    expect(fake.count('/api/integrations/disconnect/slack/')).toBe(1);
    expect($('[data-disconnect-dialog]')).toBeNull();
  });

  describe('on the page clock', () => {
    beforeEach(() => {
      vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
    });

    /** Lets the page clock run in 10 ms steps (at most 200 ms) until `done` holds. */
    async function clockedUntil(done: () => boolean) {
      for (let i = 0; i < 20 && !done(); i++) await advance(10);
    }

    async function mountClocked() {
      await mount('/settings?tab=integrations');
      await clockedUntil(() => $('[data-integration-action="connect"]') !== null);
    }

    it('connects through an authorization page, polls every 2.5 s and gives up after three minutes', async () => {
      const opened = vi.fn();
      vi.stubGlobal('open', opened);
      const fake = api({
        'GET /api/integration-registry/': [integration('slack')],
        'POST /api/integrations/connect/slack/': { authorization_url: 'https://auth.example/authorize?x=1' },
      });
      await mountClocked();
      await click($('[data-integration-action="connect"]'));
      await advance(0);
      expect(fake.requests.find((r) => r.method === 'POST')?.body).toEqual({ source: 'web' });
      expect(opened).toHaveBeenCalledWith('https://auth.example/authorize?x=1', 'pexalo-integration-auth', expect.stringContaining('width=600,height=800'));
      expect($('[data-integration-action="connect"]')?.textContent).toBe('Connecting...');

      const before = fake.count('/api/integration-registry/');
      await advance(10_000);
      expect(fake.count('/api/integration-registry/') - before).toBe(4);

      await advance(180_000 - 10_000 - 100);
      expect($('[data-integration-action="connect"]')?.textContent).toBe('Connecting...');
      await advance(100);
      expect($('[data-integration-action="connect"]')?.textContent).toBe('Connect');
      const stopped = fake.count('/api/integration-registry/');
      await advance(10_000);
      expect(fake.count('/api/integration-registry/')).toBe(stopped);
    });

    it.each([
      ['the registry reports it connected', { authorization_url: 'https://auth.example/a' }, 2_500],
      ['the service says it is already authorized', { is_authorized: true }, 0],
      ['the answer is neither', {}, 0],
      ['the authorization page is not a web address', { authorization_url: 'javascript:alert(1)' }, 0],
    ])('ends connecting when %s', async (_case, answer, after) => {
      vi.stubGlobal('open', vi.fn());
      let reads = 0;
      api({
        'GET /api/integration-registry/': () => {
          reads += 1;
          const connectedNow = reads > 1 && ('is_authorized' in answer || after > 0);
          return [integration('slack', { status: connectedNow ? 'connected' : 'available' })];
        },
        'POST /api/integrations/connect/slack/': answer,
      });
      await mountClocked();
      await click($('[data-integration-action="connect"]'));
      await advance(after);
      const ended = () => {
        const button = $('[data-integration-action="connect"]');
        return button === null || button.textContent === 'Connect';
      };
      await clockedUntil(ended);
      expect(ended()).toBe(true);
      expect(after === 0 || reads === 2).toBe(true);
      if ('authorization_url' in answer && answer.authorization_url.startsWith('javascript')) expect(window.open).not.toHaveBeenCalled();
    });
  });
});

describe('the CRM settings', () => {
  const PROPERTIES: CrmProperty[] = [
    { id: 'p1', label: 'Deal stage', description: 'Pipeline step', external_id: 'dealstage', object_type: 'deal', status: 'active' },
    { id: 'p2', label: 'Job title', description: null, description_override: 'Role', external_id: 'jobtitle', object_type: 'contact', status: 'inactive' },
  ];

  async function open(routes: Record<string, FakeAnswer>) {
    const fake = api({
      'GET /api/integration-registry/': [integration('salesforce', { status: 'connected', has_settings: true })],
      'GET /api/crm-properties/config/': { sync_objects: ['deal'], add_notes_to_prompt: false },
      'GET /api/crm-properties/': PROPERTIES,
      ...routes,
    });
    await mount('/settings?tab=integrations');
    await until(() => $('[data-integration-action="settings"]') !== null);
    await click($('[data-integration-action="settings"]'));
    await until(() => $('[data-crm-property]') !== null, 'properties');
    return fake;
  }
  const propertySwitch = (id: string) => $(`[data-crm-property="${id}"] [role="switch"]`);

  it('labels the object types by CRM, searches and filters', async () => {
    await open({});
    expect($$('[data-crm-filter]').map((el) => el.textContent)).toEqual(['All', 'Opportunities', 'Contacts']);
    await type($('.crm-search input') as HTMLInputElement, 'JOBTITLE');
    expect($$('[data-crm-property]').map((el) => el.dataset.crmProperty)).toEqual(['p2']);
    await type($('.crm-search input') as HTMLInputElement, '');
    await click($('[data-crm-filter="deal"]'));
    expect($$('[data-crm-property]').map((el) => el.dataset.crmProperty)).toEqual(['p1']);
    await type($('.crm-search input') as HTMLInputElement, 'role');
    expect($('.crm-properties')).toBeNull();
    expect(document.body.textContent).toContain('No properties match.');
  });

  it.each([
    ['a property switch', 'PATCH /api/crm-properties/p1/', () => propertySwitch('p1'), () => propertySwitch('p1')?.getAttribute('aria-checked'), 'true', 'false'],
    ['a synced object', 'PATCH /api/crm-properties/config/', () => $('[data-sync-object="contact"]'), () => String(($('[data-sync-object="contact"]') as HTMLInputElement).checked), 'false', 'true'],
    ['adding notes', 'PATCH /api/crm-properties/config/', () => $('[data-crm-add-notes]'), () => $('[data-crm-add-notes]')?.getAttribute('aria-checked'), 'false', 'true'],
  ])('%s shows the change at once and takes it back when saving fails', async (_case, route, control, shown, before, during) => {
    let release: (value: unknown) => void = () => {};
    const fake = await open({ [route]: () => new Promise((resolve) => (release = resolve)) });
    expect(shown()).toBe(before);
    await click(control());
    expect(shown()).toBe(during);
    await act(async () => release({ status: 500, body: { detail: 'nope' } }));
    await until(() => shown() === before, 'rolled back');
    await until(() => toasts().length > 0);
    expect(toasts()).toEqual(['error: Could not save the change. It has been undone.']);
    expect(fake.requests.filter((r) => r.method === 'PATCH')).toHaveLength(1);
  });
});
