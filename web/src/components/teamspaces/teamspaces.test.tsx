import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetClientStateForTests } from '../../lib/api/client';
import type { OrganizationUser, Teamspace, TeamspaceMember } from '../../lib/api/types';
import { installFakeApi, type FakeAnswer } from '../../lib/testing/api';
import { render, resetDataForTests, until, type Rendered } from '../../lib/testing/render';
import TeamListPage from '../../pages/team';
import { AppWithToasts } from '../../root/toasts';
import { ManageTeamspaceDialog } from './ManageTeamspaceDialog';
import { TeamspaceActionsMenu } from './TeamspaceActionsMenu';
import { teamspaceIconKey } from './TeamspaceIcon';
import { isLastAdmin, leaveCase, manageSteps, searchCandidates, type EditableMember } from './teamspaceModel';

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

const person = (id: string, fields: Partial<OrganizationUser> = {}): OrganizationUser => ({
  id,
  name: `Person ${id}`,
  email: `${id}@example.com`,
  is_admin: false,
  is_active: true,
  is_invite_pending: false,
  ...fields,
});
const member = (id: string, role: 'admin' | 'member' = 'member'): EditableMember => ({ user_id: id, name: `Person ${id}`, email: `${id}@example.com`, role });

describe('teamspace rules', () => {
  const people = [
    ...Array.from({ length: 10 }, (_, i) => person(`p${i}`, { name: `Alex ${i}` })),
    person('off', { name: 'Alex Off', is_active: false }),
    person('inv', { name: 'Alex Invited', is_active: false, is_invite_pending: true }),
    person('mail', { name: 'Robin', email: 'ALEX.robin@example.com' }),
  ];
  it.each<[string, string, string[], string[]]>([
    ['nothing until a character is typed', ' ', [], []],
    ['one character already lists matches, at most eight', 'a', [], ['p0', 'p1', 'p2', 'p3', 'p4', 'p5', 'p6', 'p7']],
    ['only active people, by name or e-mail, ignoring case, without excluded ones', 'ALEX', ['p0', 'p1', 'p2', 'p3', 'p4', 'p5', 'p6', 'p7', 'p8'], ['p9', 'mail']],
    ['no match', 'zz', [], []],
  ])('member search: %s', (_name, text, excluded, expected) => {
    expect(searchCandidates(people, text, new Set(excluded)).map((p) => p.id)).toEqual(expected);
  });

  it.each<[string, EditableMember[], string, ReturnType<typeof leaveCase>]>([
    ['the only member, an admin, is offered to delete instead', [member('me', 'admin')], 'me', 'sole_member'],
    ['the only admin of two members may only be told', [member('me', 'admin'), member('b')], 'me', 'last_admin'],
    ['one of two admins confirms', [member('me', 'admin'), member('b', 'admin')], 'me', 'confirm'],
    ['a plain member confirms', [member('a', 'admin'), member('me')], 'me', 'confirm'],
    ['someone not among the members cannot leave', [member('a', 'admin')], 'me', 'not_member'],
  ])('leaving: %s', (_name, members, viewer, expected) => {
    expect(leaveCase(members, viewer)).toBe(expected);
  });

  it('counts the creator as an administrator in the create dialog', () => {
    const admin = member('a', 'admin');
    expect([isLastAdmin(admin, [admin]), isLastAdmin(admin, [admin], 1), isLastAdmin(member('b'), [member('b')])]).toEqual([true, false, false]);
  });

  it('saves the name and icon first, then additions, promotions, demotions and removals', () => {
    const before = { name: 'Ops', icon: 'zap', members: [member('gone'), member('me', 'admin'), member('up'), member('down', 'admin')] };
    const after = { name: ' Ops team ', icon: 'rocket', members: [member('me', 'admin'), member('down'), member('up', 'admin'), member('new')] };
    expect(manageSteps(before, after)).toEqual([
      { kind: 'identity', name: 'Ops team', icon: 'rocket' },
      { kind: 'add', userId: 'new', role: 'member' },
      { kind: 'promote', userId: 'up' },
      { kind: 'demote', userId: 'down' },
      { kind: 'remove', userId: 'gone' },
    ]);
    expect(manageSteps(before, { ...before, name: ' Ops ' })).toEqual([]);
  });

  it.each([
    ['telescope', 'user-group'],
    [null, 'user-group'],
    ['rocket', 'rocket'],
  ])('the icon key %s draws as %s', (key, expected) => {
    expect(teamspaceIconKey(key)).toBe(expected);
  });
});

const ME = { id: 'me', name: 'Ada', email: 'me@example.com', organization_id: 'o1', is_admin: true, feature_flags: {} };

function api(routes: Record<string, FakeAnswer> = {}) {
  return installFakeApi({ 'GET /api/users/me/': ME, 'GET /api/organizations/o1/': { id: 'o1', organization_name: 'Acme' }, ...routes });
}

const $ = (selector: string) => document.querySelector(selector);
const press = (selector: string) =>
  act(async () => {
    ($(selector) as HTMLElement).dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
  });
const click = (selector: string) => act(async () => ($(selector) as HTMLElement).click());
async function type(selector: string, value: string) {
  const element = $(selector) as HTMLInputElement;
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  await act(async () => {
    setter.call(element, value);
    element.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

describe('the team page', () => {
  it('disables the viewer\'s own menu and offers resend and delete for a pending invitation', async () => {
    const fake = api({
      'GET /api/users/': [
        person('me', { name: 'Ada', email: 'me@example.com', is_admin: true }),
        person('inv', { name: null, email: 'new@example.com', is_active: false, is_invite_pending: true }),
        person('off', { is_active: false }),
      ],
      'POST /api/users/inv/resend-invite/': { detail: 'sent' },
    });
    view = await render(<AppWithToasts><TeamListPage /></AppWithToasts>);
    await until(() => $('[data-team-state="list"]') !== null);
    expect(($('[data-person-menu="me@example.com"]') as HTMLButtonElement).disabled).toBe(true);
    expect($('[data-person="new@example.com"] [data-person-state]')!.textContent).toBe('Invited');
    expect($('[data-person="off@example.com"] [data-person-state]')!.textContent).toBe('Inactive');

    await press('[data-person-menu="new@example.com"]');
    await until(() => $('[data-person-action="resend"]') !== null);
    expect([...document.querySelectorAll('[data-person-action]')].map((e) => e.getAttribute('data-person-action'))).toEqual(['admin', 'member', 'resend', 'delete']);
    await click('[data-person-action="resend"]');
    await until(() => $('[data-toast-type="success"]') !== null);
    expect(fake.requests.filter((r) => r.method === 'POST').map((r) => r.path)).toEqual(['/api/users/inv/resend-invite/']);

    await press('[data-person-menu="off@example.com"]');
    await until(() => $('[data-person-action="activate"]') !== null);
    expect($('[data-person-action="deactivate"]')).toBeNull();
  });
});

describe('the teamspace dialogs', () => {
  const product: Teamspace = { id: 't1', name: 'Product', icon: 'rocket', role: 'admin' };
  const members: TeamspaceMember[] = [
    { user_id: 'me', name: 'Ada', email: 'me@example.com', role: 'admin' },
    { user_id: 'old', name: 'Old Timer', email: 'old@example.com', role: 'member' },
  ];

  it('adds before it removes, stops at the first failure and copies the members anew', async () => {
    let memberLoads = 0;
    const fake = api({
      'GET /api/teamspaces/t1/members/': () => {
        memberLoads += 1;
        return members;
      },
      'GET /api/users/': [person('me'), person('kim', { name: 'Kim Lee' }), person('old')],
      'POST /api/teamspaces/t1/members/': { status: 500, body: { detail: 'down' } },
      'DELETE /api/teamspaces/t1/members/old/': { status: 204 },
    });
    view = await render(<AppWithToasts><ManageTeamspaceDialog teamspace={product} open onOpenChange={() => {}} /></AppWithToasts>);
    await until(() => $('[data-member="old@example.com"]') !== null);
    await type('[data-member-search]', 'k');
    await until(() => $('[data-member-candidate="kim@example.com"]') !== null);
    await click('[data-member-candidate="kim@example.com"]');
    await press('[data-member="old@example.com"] [data-member-role]');
    await until(() => $('[data-member-remove]') !== null);
    await click('[data-member-remove]');
    expect($('[data-member="old@example.com"]')).toBeNull();
    await click('[data-manage-save]');
    await until(() => $('[data-toast-type="error"]') !== null && memberLoads >= 2);
    const writes = fake.requests.filter((r) => r.method !== 'GET').map((r) => [r.method, r.path, r.body]);
    expect(writes).toEqual([['POST', '/api/teamspaces/t1/members/', { user_id: 'kim', role: 'member' }]]);
    await until(() => $('[data-member="old@example.com"]') !== null && $('[data-member="kim@example.com"]') === null);
    expect($('[data-manage-teamspace]')).not.toBeNull();
  });

  it('a plain member sees the members read-only, and an unknown icon stays as stored until changed', async () => {
    const fake = api({ 'GET /api/teamspaces/t2/members/': members.map((m) => ({ ...m, role: m.user_id === 'me' ? 'member' : 'admin' })) });
    view = await render(
      <AppWithToasts>
        <ManageTeamspaceDialog teamspace={{ id: 't2', name: 'Research', icon: 'telescope', role: 'member' }} open onOpenChange={() => {}} />
      </AppWithToasts>,
    );
    await until(() => $('[data-member="old@example.com"]') !== null);
    expect([$('[data-members-editor]')!.getAttribute('data-members-editor'), $('[data-member-search]'), $('[data-manage-save]'), $('[data-icon-picker]')]).toEqual(['read', null, null, null]);
    expect(fake.paths()).not.toContain('/api/users/');
  });

  it.each<[string, TeamspaceMember[], string]>([
    ['the sole member is offered to delete instead', [members[0]!], 'sole_member'],
    ['the last admin is only told', members, 'last_admin'],
  ])('leave: %s', async (_name, list, shown) => {
    api({ 'GET /api/teamspaces/t1/members/': list });
    view = await render(<AppWithToasts><TeamspaceActionsMenu teamspace={product} variant="button" /></AppWithToasts>);
    await press('[data-teamspace-actions]');
    await until(() => $('[data-teamspace-leave]') !== null);
    await click('[data-teamspace-leave]');
    await until(() => $(`[data-leave-teamspace="${shown}"]`) !== null);
    expect($('[data-leave-confirm]')).toBeNull();
  });
});
