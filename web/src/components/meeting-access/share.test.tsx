import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { getQueryClient, setApiData } from '../../lib/data';
import { toQueryKey } from '../../lib/data/queryClient';
import { installFakeApi, type FakeAnswer } from '../../lib/testing/api';
import { advance, click, mountWithToasts, setUpSignedInPageTest, shownToasts, tearDownRecordingTest } from '../../lib/testing/recording';
import type { Rendered } from '../../lib/testing/render';
import { applyAccessChoice } from './MeetingShareSplitButton';
import { ShareMeetingDialog } from './ShareMeetingDialog';

let view: Rendered | undefined;
const OWNER = { id: 'u1', email: 'ada@pexalo.example', name: 'Ada Lindqvist', organization_id: 'o1', is_admin: true };
const MATE = { id: 'u2', email: 'linus@pexalo.example', name: 'Linus Tvedt', organization_id: 'o1', is_admin: false };

beforeEach(() => setUpSignedInPageTest());
afterEach(async () => {
  await view?.unmount();
  view = undefined;
  tearDownRecordingTest();
});

function api(me: typeof OWNER, routes: Record<string, FakeAnswer> = {}) {
  return installFakeApi({
    'GET /api/users/me/': me,
    'GET /api/organizations/o1/': { id: 'o1', organization_name: 'Pexalo' },
    'GET /api/organizations/o1/settings/': {},
    'GET /api/users/': [OWNER, MATE],
    'GET /api/meetings/m1/calendar-attendees/': [{ email: 'guest@northwind.example', name: 'Grace from Northwind' }],
    'GET /api/meetings/m1/share/': { general_access: 'restricted', teamspace: null, shared_with: [{ email: 'LINUS@pexalo.example', name: 'Linus Tvedt', is_external: false, access_level: 'edit' }] },
    'PATCH /api/meetings/m1/share/': (request: { body: unknown }) => ({ general_access: 'restricted', teamspace: null, shared_with: [], echo: request.body }),
    ...routes,
  });
}

const q = <T extends Element = HTMLElement>(selector: string) => document.querySelector<T>(selector);

async function type(input: HTMLInputElement, value: string) {
  await act(async () => {
    input.focus();
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
  await advance(10);
}

async function openDialog() {
  view = await mountWithToasts(<ShareMeetingDialog meetingId="m1" title="Weekly sync" ownerEmail="ada@pexalo.example" open onClose={() => {}} />);
  await advance(50);
  expect(q('[data-share-people]')).not.toBeNull();
}

describe('share dialog', () => {
  it('the owner adds an outside address: the notice shows, and the save carries people, notice and access', async () => {
    const fake = api(OWNER);
    await openDialog();
    expect(q('[data-share-notify]')).toBeNull();
    const search = q<HTMLInputElement>('[data-share-search]')!;
    await type(search, 'g');
    expect(q('[data-suggestion]')).toBeNull();
    await type(search, 'Guest@Outside.example');
    expect(q('[data-suggestion]')!.getAttribute('data-kind')).toBe('external');
    await act(async () => search.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })));
    await advance(10);
    expect(search.value).toBe('');
    expect(q('[data-share-notify]')!.getAttribute('aria-checked')).toBe('true');
    await click(q('[data-share-notify]'));
    await click(q('[data-share-save]'));
    await advance(50);
    const patch = fake.requests.find((r) => r.method === 'PATCH')!;
    expect(patch.body).toEqual({
      shared_with: [
        { email: 'LINUS@pexalo.example', access_level: 'edit' },
        { email: 'Guest@Outside.example', access_level: 'view' },
      ],
      notify: false,
      general_access: 'restricted',
      teamspace_id: null,
    });
    expect(shownToasts().map((t) => t.text)).toContain('Sharing settings saved');
  });

  it('an editor who is not the owner saves people only; removing the new person hides the notice again', async () => {
    const fake = api(MATE);
    await openDialog();
    await type(q<HTMLInputElement>('[data-share-search]')!, '');
    expect(q('[data-suggestion]')!.getAttribute('data-suggestion')).toBe('guest@northwind.example');
    await click(q('[data-suggestion]'));
    expect(q('[data-share-notify]')).not.toBeNull();
    await click(q('[data-share-remove="guest@northwind.example"]'));
    expect(q('[data-share-notify]')).toBeNull();
    await click(q('[data-share-save]'));
    await advance(50);
    expect(fake.requests.find((r) => r.method === 'PATCH')!.body).toEqual({
      shared_with: [{ email: 'LINUS@pexalo.example', access_level: 'edit' }],
      notify: true,
    });
  });

  it('a viewer without edit rights sees the people but no search, remove or save', async () => {
    api({ ...MATE, email: 'someone@pexalo.example' }, {
      'GET /api/meetings/m1/share/': { general_access: 'restricted', teamspace: null, shared_with: [{ email: 'someone@pexalo.example', name: null, is_external: false, access_level: 'view' }] },
    });
    await openDialog();
    expect(q('[data-share-search]')).toBeNull();
    expect(q('[data-share-remove]')).toBeNull();
    expect(q('[data-share-save]')).toBeNull();
    expect(q('[data-share-person="someone@pexalo.example"]')!.textContent).toContain('(you)');
  });

  it('copies the shared page address, or selects it when the clipboard refuses', async () => {
    api(OWNER);
    const writeText = vi.fn().mockResolvedValueOnce(undefined).mockRejectedValueOnce(new Error('denied'));
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText } });
    await openDialog();
    await click(q('[data-share-copy]'));
    await advance(10);
    expect(writeText).toHaveBeenCalledWith(`${window.location.origin}/shared?id=m1`);
    await click(q('[data-share-copy]'));
    await advance(10);
    expect(shownToasts().map((t) => t.text)).toEqual(expect.arrayContaining(['Link copied to the clipboard', expect.stringContaining('Link selected')]));
  });
});

describe('the split button access choice', () => {
  const key = '/api/meetings/m1';
  const meeting = { id: 'm1', general_access: 'restricted', shared_teamspace: null };
  const cached = () => getQueryClient().getQueryData<{ general_access: string }>(toQueryKey(key));

  it('sends nothing for the current access, and puts the old access back when the service refuses', async () => {
    const fake = api(OWNER, { 'PATCH /api/meetings/m1/share/': { status: 500, body: { detail: 'boom' } } });
    setApiData(key, meeting);
    const report = { saved: vi.fn(), failed: vi.fn() };
    expect(await applyAccessChoice(key, meeting, { generalAccess: 'restricted', teamspaceId: null, teamspace: null }, report)).toBe(false);
    expect(fake.requests.filter((r) => r.method === 'PATCH')).toHaveLength(0);

    const sent = applyAccessChoice(key, meeting, { generalAccess: 'organization_edit', teamspaceId: null, teamspace: null }, report);
    expect(cached()?.general_access).toBe('organization_edit');
    expect(await sent).toBe(false);
    expect(cached()?.general_access).toBe('restricted');
    expect(report.failed).toHaveBeenCalledTimes(1);
    expect(report.saved).not.toHaveBeenCalled();
  });
});
