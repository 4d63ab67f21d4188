import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetClientStateForTests } from '../../lib/api/client';
import type { Agent, IntegrationRegistryEntry } from '../../lib/api/types';
import { installFakeApi, type FakeAnswer } from '../../lib/testing/api';
import { render, resetDataForTests, until, type Rendered } from '../../lib/testing/render';
import { AppWithToasts } from '../../root/toasts';
import { AgentCreationPickerDialog } from './AgentCreationPickerDialog';
import { copySource, isEnabledForMe, notifiesMe, otherNames, validateAgent } from './agentForm';
import AgentEditPage from './detail';
import AgentsListPage from './index';
import AgentCreatePage from './new';
import { STARTERS, starterAvailability } from './starters';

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
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const ME = { id: 'u1', name: 'Ada', email: 'ada@example.com' };
const OTHER = { id: 'u2', name: null, email: 'alan@example.com' };
const ID = '0b5e3a8c-1d2f-4a6b-9c7d-123456789abc';
const agent = (id: string, fields: Partial<Agent> = {}): Agent => ({
  id,
  name: `Agent ${id}`,
  trigger_instruction: 'Client calls',
  action_instruction: 'Write a recap.',
  scope: 'personal',
  owner: ME,
  ...fields,
});

describe('the agent form rules', () => {
  it.each([
    ['a well-formed identifier', ID, ID],
    ['upper-case hexadecimal digits', ID.toUpperCase(), ID.toUpperCase()],
    ['a short identifier', '0b5e3a8c-1d2f-4a6b-9c7d', null],
    ['a path', `../${ID}`, null],
    ['an identifier with more after it', `${ID}x`, null],
    ['nothing', null, null],
  ])('copies from %s', (_name, from, expected) => {
    expect(copySource(from)).toBe(expected);
  });

  it.each([
    ['an empty name comes first', { name: '  ', trigger: '', action: '' }, ['Agent'], 'name_required'],
    ['then an empty trigger or action', { name: 'Agent', trigger: 'x', action: ' ' }, ['agent'], 'instructions_required'],
    ['then a name another agent has, in any case', { name: ' AGENT ', trigger: 'x', action: 'y' }, ['agent'], 'name_taken'],
    ['a new name passes', { name: 'Recap', trigger: 'x', action: 'y' }, ['agent'], null],
  ])('%s', (_name, values, others, expected) => {
    expect(validateAgent(values, others)).toBe(expected);
  });

  it('compares only with the other agents, so an agent keeps its own name in another case', () => {
    const agents = [agent('a', { name: 'Recap' }), agent('b', { name: 'Digest' })];
    expect(validateAgent({ name: 'RECAP', trigger: 'x', action: 'y' }, otherNames(agents, 'a'))).toBeNull();
    expect(validateAgent({ name: 'digest', trigger: 'x', action: 'y' }, otherNames(agents, 'a'))).toBe('name_taken');
  });

  it.each([
    ['absent', {}, true, true],
    ['set off', { user_is_enabled: false, user_notify_on_completion: false }, false, false],
    ['set on', { user_is_enabled: true, user_notify_on_completion: true }, true, true],
  ])('a preference %s', (_name, prefs, enabled, notify) => {
    expect([isEnabledForMe(agent('a', prefs)), notifiesMe(agent('a', prefs))]).toEqual([enabled, notify]);
  });

  const hubspot = STARTERS.find((s) => s.key === 'hubspot_deal_notes')!;
  it.each<[string, IntegrationRegistryEntry[] | undefined, boolean, string]>([
    ['connected: available', [{ key: 'hubspot', status: 'connected' }], false, 'available'],
    ['listed but not connected: unavailable', [{ key: 'hubspot', status: 'available' }], false, 'unavailable'],
    ['missing from a loaded registry: hidden', [{ key: 'slack', status: 'connected' }], false, 'hidden'],
    ['unknown, the registry failed: unavailable', undefined, true, 'unavailable'],
    ['unknown, the registry still loading: unavailable', undefined, false, 'unavailable'],
  ])('a starter whose integration is %s', (_name, registry, failed, expected) => {
    expect(starterAvailability(hubspot, registry, failed)).toBe(expected);
  });
});

function api(routes: Record<string, FakeAnswer> = {}) {
  return installFakeApi({
    'GET /api/users/me/': { ...ME, organization_id: 'o1', feature_flags: {} },
    'GET /api/organizations/o1/': { id: 'o1', organization_name: 'Acme' },
    'GET /api/agents/': [agent('a1', { name: 'Recap' })],
    'GET /api/integration-registry/': [],
    ...routes,
  });
}

async function mount(url: string, page: React.ReactNode) {
  window.history.replaceState(null, '', url);
  view = await render(<AppWithToasts>{page}</AppWithToasts>);
}

const $ = (selector: string) => document.querySelector(selector);
const field = (name: string) => $(`[data-agent-field="${name}"]`) as HTMLInputElement | HTMLTextAreaElement;
async function type(name: string, value: string) {
  const element = field(name);
  const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(element), 'value')!.set!;
  await act(async () => {
    setter.call(element, value);
    element.dispatchEvent(new Event('input', { bubbles: true }));
  });
}
const click = (selector: string) => act(async () => ($(selector) as HTMLElement).click());

describe('the create page', () => {
  it('ignores a malformed `from` and starts empty', async () => {
    const fake = api();
    await mount('/agents/new?from=../a1&preset=meeting_recap', <AgentCreatePage />);
    await until(() => field('name') !== null);
    expect(field('name').value).toBe('Meeting recap');
    expect(fake.paths().filter((p) => p.startsWith('/api/agents/') && p !== '/api/agents/')).toEqual([]);
  });

  it('toasts and starts empty when the agent to copy cannot be loaded', async () => {
    api({ [`GET /api/agents/${ID}/`]: { status: 404, body: { detail: 'Not found.' } } });
    await mount(`/agents/new?from=${ID}`, <AgentCreatePage />);
    await until(() => $('[data-toast-type="error"]') !== null && field('name') !== null);
    expect($('[data-toast-type="error"]')!.textContent).toContain("Couldn't load the agent to copy.");
    expect([field('name').value, field('trigger').value, field('action').value]).toEqual(['', '', '']);
  });

  it('copies an agent with the copy suffix', async () => {
    api({ [`GET /api/agents/${ID}/`]: agent(ID, { name: 'Digest', trigger_instruction: 'Weekly', action_instruction: 'Sum up.' }) });
    await mount(`/agents/new?from=${ID}`, <AgentCreatePage />);
    await until(() => field('name')?.value === 'Digest (copy)');
    expect([field('trigger').value, field('action').value]).toEqual(['Weekly', 'Sum up.']);
  });

  it('refuses a name another agent has, in another case, and sends nothing', async () => {
    const fake = api();
    await mount('/agents/new', <AgentCreatePage />);
    await until(() => field('name') !== null);
    await type('name', 'RECAP');
    await type('trigger', 'All meetings');
    await type('action', 'Recap it.');
    await until(() => fake.count('/api/agents/') === 1);
    await click('[data-agent-save]');
    expect($('[data-agent-error]')!.textContent).toBe('Another agent already has this name.');
    expect(fake.requests.filter((r) => r.method !== 'GET')).toEqual([]);
  });

  it('creates the agent, then turns the notify preference off in a separate request', async () => {
    window.history.replaceState(null, '', '/agents/new');
    const fake = api({
      'POST /api/agents/': { status: 201, body: agent('new1', { name: 'Digest' }) },
      'PATCH /api/agents/new1/preferences/': { status: 500, body: { detail: 'down' } },
    });
    await mount('/agents/new', <AgentCreatePage />);
    await until(() => field('name') !== null);
    await type('name', ' Digest ');
    await type('trigger', ' Client calls ');
    await type('action', ' Sum up. ');
    await click('[data-agent-field="notify"]');
    await click('[data-agent-save]');
    await until(() => window.location.pathname === '/agents');
    const writes = fake.requests.filter((r) => r.method !== 'GET').map((r) => [r.method, r.path, r.body]);
    expect(writes).toEqual([
      ['POST', '/api/agents/', { name: 'Digest', trigger_instruction: 'Client calls', action_instruction: 'Sum up.', scope: 'personal', auto_approve: false }],
      ['PATCH', '/api/agents/new1/preferences/', { notify_on_completion: false }],
    ]);
    const toasts = [...document.querySelectorAll('[data-toast-type]')].map((t) => t.getAttribute('data-toast-type'));
    expect(toasts).toEqual(['error', 'success']);
  });
});

describe('the edit page', () => {
  it.each([
    ['a viewer of an agent others may only run', 'org_wide', 'view', [['PATCH', `/api/agents/${ID}/preferences/`, { notify_on_completion: false }]]],
    [
      'a member of an agent others may edit',
      'org_editable',
      'edit',
      [
        ['PATCH', `/api/agents/${ID}/`, { name: 'Shared', trigger_instruction: 'Calls', action_instruction: 'Recap.', scope: 'org_editable' }],
        ['PATCH', `/api/agents/${ID}/preferences/`, { notify_on_completion: false }],
      ],
    ],
  ])('%s', async (_name, scope, mode, writes) => {
    const shared = agent(ID, { name: 'Shared', trigger_instruction: 'Calls', action_instruction: 'Recap.', scope: scope as Agent['scope'], owner: OTHER });
    const fake = api({
      'GET /api/agents/': [shared],
      [`GET /api/agents/${ID}/`]: shared,
      [`PATCH /api/agents/${ID}/`]: shared,
      [`PATCH /api/agents/${ID}/preferences/`]: { ...shared, user_notify_on_completion: false },
    });
    await mount(`/agents/detail?id=${ID}`, <AgentEditPage />);
    await until(() => $(`[data-agent-editor="${mode}"]`) !== null);
    expect(field('name').disabled).toBe(mode === 'view');
    expect(field('action').disabled).toBe(mode === 'view');
    expect((field('notify') as unknown as HTMLButtonElement).disabled).toBe(false);
    expect($('[data-option-menu]')?.getAttribute('data-option-menu') ?? null).toBe(mode === 'view' ? null : 'readonly');
    expect($('.agent-view-badge') !== null).toBe(mode === 'view');
    await click('[data-agent-field="notify"]');
    await click('[data-agent-save]');
    await until(() => window.location.pathname === '/agents');
    expect(fake.requests.filter((r) => r.method !== 'GET').map((r) => [r.method, r.path, r.body])).toEqual(writes);
  });

  it('a viewer who changed nothing just goes back', async () => {
    const shared = agent(ID, { scope: 'org_wide', owner: OTHER });
    const fake = api({ [`GET /api/agents/${ID}/`]: shared });
    await mount(`/agents/detail?id=${ID}`, <AgentEditPage />);
    await until(() => $('[data-agent-editor="view"]') !== null);
    await click('[data-agent-save]');
    await until(() => window.location.pathname === '/agents');
    expect(fake.requests.filter((r) => r.method !== 'GET')).toEqual([]);
  });

  it('leads back to the list with a toast when the agent cannot be loaded', async () => {
    api({ [`GET /api/agents/${ID}/`]: { status: 404, body: { detail: 'Not found.' } } });
    await mount(`/agents/detail?id=${ID}`, <AgentEditPage />);
    await until(() => window.location.pathname === '/agents');
    expect($('[data-toast-type="error"]')!.textContent).toContain("Couldn't load the agent.");
  });
});

describe('the list page and the picker', () => {
  it('shows an absent preference as on and sends the switch as a preference', async () => {
    const fake = api({
      'GET /api/agents/': [agent('a1'), agent('a2', { user_is_enabled: false, scope: 'org_wide', owner: OTHER })],
      'PATCH /api/agents/a1/preferences/': agent('a1', { user_is_enabled: false }),
    });
    await mount('/agents', <AgentsListPage />);
    await until(() => document.querySelectorAll('[data-agent-id]').length === 2);
    const checked = (id: string) => $(`[data-agent-enabled="${id}"]`)!.getAttribute('aria-checked');
    expect([checked('a1'), checked('a2')]).toEqual(['true', 'false']);
    expect($('[data-agent-id="a2"] .agent-card-owner')!.textContent).toBe('Created by alan@example.com');
    expect($('[data-agent-id="a1"] .agent-card-owner')).toBeNull();
    await click('[data-agent-enabled="a1"]');
    await until(() => fake.requests.some((r) => r.method === 'PATCH'));
    expect(fake.requests.find((r) => r.method === 'PATCH')!.body).toEqual({ is_enabled: false });
    expect(window.location.pathname).toBe('/agents');
  });

  it('hides starters whose integration a loaded registry lacks, locks those not connected, and goes to the chosen starter', async () => {
    const registry = [
      { key: 'hubspot', name: 'HubSpot CRM', status: 'connected' },
      { key: 'atlassian', status: 'available' },
    ];
    const expected = { gdocs_recap: null, hubspot_deal_notes: 'open', jira_issue_creator: 'locked' };
    api({ 'GET /api/integration-registry/': registry });
    window.history.replaceState(null, '', '/agents');
    view = await render(
      <AppWithToasts>
        <AgentCreationPickerDialog open onOpenChange={() => {}} />
      </AppWithToasts>,
    );
    await until(() => $('[data-picker-option="meeting_recap"]') !== null && $('[data-picker-option="gdocs_recap"]') === null, 'registry loaded');
    const state = (key: string) => {
      const option = $(`[data-picker-option="${key}"]`);
      return option ? (option.classList.contains('is-unavailable') ? 'locked' : 'open') : null;
    };
    expect(Object.fromEntries(Object.keys(expected).map((key) => [key, state(key)]))).toEqual(expected);
    expect($('[data-picker-option="blank"]')!.getAttribute('aria-selected')).toBe('true');
    await click('[data-picker-option="jira_issue_creator"]');
    expect(($('[data-picker-confirm]') as HTMLButtonElement).disabled).toBe(true);
    expect($('[data-picker-notice]')!.textContent).toContain('This agent needs Jira & Confluence.');
    await click('[data-picker-option="meeting_recap"]');
    await click('[data-picker-confirm]');
    expect(`${window.location.pathname}${window.location.search}`).toBe('/agents/new?preset=meeting_recap');
  });
});
