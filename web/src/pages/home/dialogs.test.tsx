import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeApi, type FakeAnswer } from '../../lib/testing/api';
import { advance, click, mountWithToasts, setUpSignedInPageTest, shownToasts, tearDownRecordingTest } from '../../lib/testing/recording';
import type { Rendered } from '../../lib/testing/render';
import { UpcomingMeetings } from './UpcomingMeetings';
import type { MeetingBrief } from './BriefDialog';

let view: Rendered | undefined;
const USER = {
  id: 'u1',
  email: 'ada@example.com',
  name: 'Ada',
  organization_id: 'o1',
  has_calendar_integration: true,
  feature_flags: { pre_meeting_brief: true, entity_pages: true },
};
const EVENT = { id: 'e1', title: 'Renewal call with Acme', start_time: '2026-01-16T14:00:00Z', meeting_platform: 'zoom', meeting_url: null };

beforeEach(() => {
  setUpSignedInPageTest();
  vi.setSystemTime(new Date('2026-01-15T09:00:00Z'));
});

afterEach(async () => {
  await view?.unmount();
  view = undefined;
  tearDownRecordingTest();
});

function api(routes: Record<string, FakeAnswer>) {
  return installFakeApi({
    'GET /api/users/me/': USER,
    'GET /api/organizations/o1/': { id: 'o1', name: 'Acme' },
    'GET /api/organizations/o1/settings/': { default_summary_structure: 't2' },
    'GET /api/calendar/events/': { events: [EVENT] },
    'GET /api/summary-templates/': [
      { id: 't1', name: 'Sales call' },
      { id: 't2', name: 'Weekly sync' },
    ],
    ...routes,
  });
}

async function openFromMenu(label: string) {
  const trigger = view!.container.querySelector('[aria-label="More options"]')!;
  await act(async () => {
    trigger.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, button: 0, pointerType: 'mouse' }));
  });
  await advance(10);
  await click([...document.querySelectorAll('[role="menuitem"]')].find((el) => el.textContent === label));
  await advance(10);
}

async function setValue(element: Element, value: string) {
  await act(async () => {
    const proto = element instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, 'value')!.set!.call(element, value);
    element.dispatchEvent(new Event(element instanceof HTMLSelectElement ? 'change' : 'input', { bubbles: true }));
  });
}

describe('inviting the bot to a meeting', () => {
  const invite = () => document.querySelector('[data-invite-bot]');
  const url = () => document.querySelector('[data-invite-url]') as HTMLInputElement;
  const template = () => document.querySelector('[data-invite-template]') as HTMLSelectElement;
  const submit = () => document.querySelector('[data-invite-submit]') as HTMLButtonElement;

  it.each([
    ["the organization's default until the user picks one", null, { summary_template_id: 't2' }],
    ['no template when the user picks none', '', {}],
    ['the picked template', 't1', { summary_template_id: 't1' }],
  ])('sends the trimmed address with %s, then closes with cleared fields', async (_name, pick, extra) => {
    const fake = api({ 'POST /api/meetings/invite-bot/': { ok: true } });
    view = await mountWithToasts(<UpcomingMeetings />);
    await advance(10);
    await openFromMenu('Invite Pexalo to a meeting');
    expect(template().value).toBe('t2');
    expect(submit().disabled).toBe(true);
    await setValue(url(), '   ');
    expect(submit().disabled).toBe(true);
    await setValue(url(), '  https://meet.example/abc  ');
    if (pick !== null) await setValue(template(), pick);
    await click(submit());
    await advance(10);
    const sent = fake.requests.find((r) => r.path === '/api/meetings/invite-bot/')!;
    expect(sent.body).toEqual({ meeting_url: 'https://meet.example/abc', ...extra });
    expect(shownToasts().map((t) => t.type)).toEqual(['success']);
    expect(invite()).toBeNull();
    await openFromMenu('Invite Pexalo to a meeting');
    expect(url().value).toBe('');
    expect(template().value).toBe('t2');
  });

  it('a refused invitation says so and keeps the dialog with its address', async () => {
    api({ 'POST /api/meetings/invite-bot/': { status: 400, body: { detail: 'bad url' } } });
    view = await mountWithToasts(<UpcomingMeetings />);
    await advance(10);
    await openFromMenu('Invite Pexalo to a meeting');
    await setValue(url(), 'https://meet.example/abc');
    await click(submit());
    await advance(10);
    expect(shownToasts().map((t) => [t.type, t.text])).toEqual([
      ['error', 'Pexalo could not be invited to this meeting. Check the link and try again.'],
    ]);
    expect(url().value).toBe('https://meet.example/abc');
  });
});

describe('the pre-meeting brief', () => {
  const claim = (id: string, proposition: string, state = 'open') => ({
    id,
    proposition,
    state,
    created_at: '2026-01-12T09:00:00Z',
    source_meeting: { id: 'm7', title: 'Kick-off' },
  });
  const BRIEF: MeetingBrief = {
    event: { title: EVENT.title, start_time: EVENT.start_time },
    last_conversation: { id: 'm7', title: 'Kick-off', created_at: '2026-01-05T10:00:00Z' },
    attendees: [
      {
        email: 'grace@acme.example',
        name: 'Grace Holloway',
        is_organizer: true,
        entity: {
          id: 'n1',
          name: 'Grace Holloway',
          profile: '# Grace\n\n- Runs **procurement** at [Acme](https://acme.example)',
          teamspace_profiles: [{ teamspace: { id: 's1', name: 'Sales' }, profile: 'Wants a _yearly_ plan' }],
        },
        open_commitments: [claim('c1', 'Send the revised quote', 'overdue')],
        last_met: { title: 'Kick-off', created_at: '2026-01-05T10:00:00Z' },
      },
      { email: 'guest@other.example', name: null, entity: null },
    ],
    related_claims: [claim('c2', 'Acme renews in March')],
  };

  const briefText = () => document.querySelector('[data-brief]')?.textContent ?? '';

  async function openBrief() {
    view = await mountWithToasts(<UpcomingMeetings />);
    await advance(10);
    await click([...view.container.querySelectorAll('button')].find((b) => b.textContent === 'Brief'));
    await advance(10);
  }

  it('shows what memory holds about each attendee, the last conversation and the related claims', async () => {
    api({ 'GET /api/memory/brief/': (r: { query: URLSearchParams }) => (r.query.get('event') === 'e1' ? BRIEF : { status: 404 }) });
    await openBrief();
    const text = briefText();
    expect(text).toContain('Last conversation: Kick-off');
    expect(text).toContain('Grace HollowayOrganizer');
    expect(text).toContain('Runs procurement at Acme');
    expect(text).toContain('Sales · Wants a yearly plan');
    expect(text).toContain('Send the revised quote');
    expect(text).toContain('Overdue');
    expect(text).toContain('Last met in Kick-off on Jan 5');
    expect(text).toContain('guest@other.exampleNot in memory yet');
    expect(text).toContain('Related from earlier meetings');
    expect(text).toContain('Acme renews in March');
    expect(document.querySelector('[data-brief] a[href="/meetings/detail?id=m7"]')).not.toBeNull();
  });

  it('says when memory holds nothing', async () => {
    api({ 'GET /api/memory/brief/': { ...BRIEF, attendees: [{ email: 'x@y.example', entity: null }], related_claims: [] } });
    await openBrief();
    expect(briefText()).toContain('Pexalo has nothing in memory about this meeting yet.');
    expect(briefText()).not.toContain('Last conversation');
  });

  it('a failed load is not tried again by itself; Try again loads it', async () => {
    let fail = true;
    const fake = api({ 'GET /api/memory/brief/': () => (fail ? { status: 500, body: { detail: 'down' } } : BRIEF) });
    await openBrief();
    expect(briefText()).toContain('The brief could not be loaded.');
    await advance(60_000);
    expect(fake.count('/api/memory/brief/')).toBe(1);
    fail = false;
    await click([...document.querySelectorAll('[data-brief] button')].find((b) => b.textContent === 'Try again'));
    await advance(10);
    expect(fake.count('/api/memory/brief/')).toBe(2);
    expect(briefText()).toContain('Acme renews in March');
  });
});
