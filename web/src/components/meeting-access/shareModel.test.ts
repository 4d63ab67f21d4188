import { describe, expect, it } from 'vitest';
import { canEditSharing, hasNewRecipient, shareSaveBody, shareSuggestions, withRecipient, type OrganizationUser, type ShareRecipient } from './shareModel';

const USERS: OrganizationUser[] = [
  { id: '1', email: 'ada@pexalo.example', name: 'Ada Lindqvist', is_admin: true },
  { id: '2', email: 'Linus@Pexalo.example', name: 'Linus Tvedt' },
  { id: '3', email: 'gone@pexalo.example', name: 'Gone Person', is_active: false },
  { id: '4', email: 'grace@pexalo.example', name: 'Grace Holloway', is_admin: true },
];
const ATTENDEES = [
  { email: 'linus@pexalo.example', name: 'Linus (calendar)' },
  { email: 'guest@northwind.example', name: 'Northwind Guest' },
  { email: 'gone@pexalo.example', name: 'Gone' },
];

describe('share suggestions', () => {
  const suggest = (query: string, present: string[] = ['ada@pexalo.example']) =>
    shareSuggestions({ query, users: USERS, attendees: ATTENDEES, present }).map((s) => `${s.kind}:${s.email}`);

  it.each([
    ['', ['user:Linus@Pexalo.example', 'attendee:guest@northwind.example', 'attendee:gone@pexalo.example']],
    ['l', []],
    ['li', ['user:Linus@Pexalo.example']],
    ['north', ['attendee:guest@northwind.example']],
    ['GRACE', ['user:grace@pexalo.example']],
    ['new@outside.example', ['external:new@outside.example']],
    ['LINUS@pexalo.example', ['user:Linus@Pexalo.example']],
    ['not an@address.example', []],
    ['nobody', []],
  ])('%j offers %j', (query, expected) => {
    expect(suggest(query)).toEqual(expected);
  });

  it('never offers an e-mail that already has access, whatever its case', () => {
    expect(suggest('', ['ada@pexalo.example', 'LINUS@pexalo.example'])).toEqual(['attendee:guest@northwind.example', 'attendee:gone@pexalo.example']);
    expect(suggest('guest@northwind.example', ['GUEST@Northwind.example'])).toEqual([]);
  });

  it('adds a person once, with view rights, external unless an organization user', () => {
    let list: ShareRecipient[] = [];
    list = withRecipient(list, { kind: 'user', email: 'Linus@Pexalo.example', name: 'Linus Tvedt' }, USERS);
    list = withRecipient(list, { kind: 'external', email: 'new@outside.example', name: null }, USERS);
    list = withRecipient(list, { kind: 'attendee', email: 'linus@pexalo.example', name: null }, USERS);
    expect(list).toEqual([
      { email: 'Linus@Pexalo.example', name: 'Linus Tvedt', is_external: false, access_level: 'view' },
      { email: 'new@outside.example', name: null, is_external: true, access_level: 'view' },
    ]);
  });
});

describe('who may edit the people of a meeting', () => {
  const base = { ownerEmail: 'ada@pexalo.example', recipients: [] as ShareRecipient[], generalAccess: 'restricted' as const, users: USERS, adminsAutoAccess: false };
  it.each([
    ['the owner, in another case', { ...base, viewer: { email: 'ADA@pexalo.example' } }, true],
    ['a recipient with edit rights', { ...base, viewer: { email: 'linus@pexalo.example' }, recipients: [{ email: 'LINUS@pexalo.example', name: null, is_external: false, access_level: 'edit' as const }] }, true],
    ['a recipient with view rights', { ...base, viewer: { email: 'linus@pexalo.example' }, recipients: [{ email: 'linus@pexalo.example', name: null, is_external: false, access_level: 'view' as const }] }, false],
    ['anyone while the organization may edit', { ...base, viewer: { email: 'linus@pexalo.example' }, generalAccess: 'organization_edit' as const }, true],
    ['anyone, but the owner is outside the organization', { ...base, ownerEmail: 'boss@elsewhere.example', viewer: { email: 'linus@pexalo.example' }, generalAccess: 'organization_edit' as const }, false],
    ['an administrator when administrators reach every meeting', { ...base, viewer: { email: 'grace@pexalo.example', is_admin: true }, adminsAutoAccess: true }, true],
    ['an administrator when they do not', { ...base, viewer: { email: 'grace@pexalo.example', is_admin: true } }, false],
    ['no viewer', { ...base, viewer: null }, false],
  ])('%s: %s', (_, input, expected) => {
    expect(canEditSharing(input)).toBe(expected);
  });
});

describe('the save and its notice', () => {
  const recipients: ShareRecipient[] = [
    { email: 'linus@pexalo.example', name: 'Linus', is_external: false, access_level: 'edit' },
    { email: 'guest@outside.example', name: null, is_external: true },
  ];

  it('offers the notice only while someone is new to the meeting', () => {
    expect(hasNewRecipient(recipients, ['LINUS@pexalo.example', 'guest@outside.example'])).toBe(false);
    expect(hasNewRecipient(recipients, ['linus@pexalo.example'])).toBe(true);
    expect(hasNewRecipient([], ['linus@pexalo.example'])).toBe(false);
  });

  it('sends the general access only for the owner, and a teamspace only with teamspace access', () => {
    const shared = [{ email: 'linus@pexalo.example', access_level: 'edit' }, { email: 'guest@outside.example', access_level: 'view' }];
    expect(shareSaveBody({ recipients, notify: true, isOwner: false, generalAccess: 'organization_edit', teamspaceId: 't1' })).toEqual({ shared_with: shared, notify: true });
    expect(shareSaveBody({ recipients, notify: false, isOwner: true, generalAccess: 'organization_edit', teamspaceId: 't1' })).toEqual({
      shared_with: shared,
      notify: false,
      general_access: 'organization_edit',
      teamspace_id: null,
    });
    expect(shareSaveBody({ recipients: [], notify: false, isOwner: true, generalAccess: 'teamspace', teamspaceId: 't1' })).toMatchObject({ teamspace_id: 't1' });
  });
});
