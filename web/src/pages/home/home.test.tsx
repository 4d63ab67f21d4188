import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeApi, type FakeAnswer } from '../../lib/testing/api';
import { advance, click, mountWithToasts, setUpSignedInPageTest, tearDownRecordingTest } from '../../lib/testing/recording';
import type { Rendered } from '../../lib/testing/render';
import { MeetingsList } from '../../components/meetings-list/MeetingsList';
import { withAccessChange, type MeetingRow } from '../../components/meetings-list/meetingsListModel';
import { onMeetingsChanged } from '../../root/layout/meetingsChanged';
import HomePage, { Greeting } from '.';
import { UpcomingMeetings } from './UpcomingMeetings';
import type { CalendarEvent } from './upcomingModel';
import { clampChatWidth, initialChatWidth, rightColumn } from './rightColumn';

let view: Rendered | undefined;
const USER = { id: 'u1', email: 'Ada@Example.com', name: 'Ada Lindqvist', organization_id: 'o1', has_calendar_integration: false };

beforeEach(() => {
  setUpSignedInPageTest();
  vi.setSystemTime(new Date(2026, 0, 15, 9, 0));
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
    'GET /api/organizations/o1/settings/': {},
    'GET /api/meetings/': { results: [], next: null },
    ...routes,
  });
}

const text = () => view!.container.textContent ?? '';

describe('greeting', () => {
  it.each([
    [11, 59, 'Ada Lindqvist', 'Good morning, Ada'],
    [12, 0, 'Ada Lindqvist', 'Good afternoon, Ada'],
    [18, 0, '  Grace  Holloway', 'Good evening, Grace'],
    [11, 59, '', 'Good morning, there'],
    [17, 59, null, 'Good afternoon, there'],
  ])('at %i:%i with the name %j', async (hour, minute, name, expected) => {
    view = await mountWithToasts(<Greeting now={new Date(2026, 0, 15, hour, minute)} name={name} />);
    expect(view.container.querySelector('h1')!.textContent).toBe(expected);
  });
});

describe('upcoming meetings', () => {
  const event = (n: number, extra: Partial<CalendarEvent> = {}): CalendarEvent => ({
    id: `e${n}`,
    title: `Event ${n}`,
    start_time: `2026-01-1${n}T10:30:00Z`,
    meeting_platform: 'google_meet',
    meeting_url: `https://meet.example/e${n}`,
    user_scheduled: false,
    has_transcription: false,
    bot_id: null,
    ...extra,
  });

  it('shows the first five of six events, with the platform by name or by its words', async () => {
    const events = [1, 2, 3, 4, 5, 6].map((n) => event(n));
    events[1] = event(2, { meeting_platform: 'jitsi_video_room', meeting_url: null, start_time: 'soon' });
    api({ 'GET /api/calendar/events/': { events } });
    view = await mountWithToasts(<UpcomingMeetings />);
    await advance(10);
    const rows = [...view.container.querySelectorAll('[data-event-id]')];
    expect(rows.map((r) => r.getAttribute('data-event-id'))).toEqual(['e1', 'e2', 'e3', 'e4', 'e5']);
    expect(rows[0]!.textContent).toContain('Google Meet');
    expect(rows[1]!.textContent).toContain('Jitsi Video Room');
    expect(rows[1]!.textContent).toContain('?Time unknown');
    // No meeting address: no menu to schedule the bot.
    expect(rows[1]!.querySelector('[aria-label="Meeting options"]')).toBeNull();
    expect(rows[0]!.querySelector('[aria-label="Meeting options"]')).not.toBeNull();
  });

  async function chooseFromMenu(row: Element, label: string) {
    const trigger = row.querySelector('[aria-label="Meeting options"]')!;
    await act(async () => {
      trigger.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, button: 0, pointerType: 'mouse' }));
    });
    await advance(10);
    const item = [...document.querySelectorAll('[role="menuitem"]')].find((el) => el.textContent === label);
    await click(item);
    await advance(10);
  }

  it.each([
    ['a scheduled event with a bot is cancelled', { user_scheduled: true, bot_id: 'b1' }, "Don't send Pexalo", 1],
    ['a scheduled event without a bot sends nothing', { user_scheduled: true, bot_id: null }, "Don't send Pexalo", 0],
  ])('%s', async (_name, extra, label, cancels) => {
    const fake = api({ 'GET /api/calendar/events/': { events: [event(1, extra)] }, 'POST /api/calendar/cancel-bot/': {} });
    view = await mountWithToasts(<UpcomingMeetings />);
    await advance(10);
    await chooseFromMenu(view.container.querySelector('[data-event-id="e1"]')!, label);
    expect(fake.count('/api/calendar/cancel-bot/')).toBe(cancels);
  });

  it('asks again every 3 s while the list is empty, and stops 30 s after the page mounted', async () => {
    const fake = api({ 'GET /api/calendar/events/': { events: [] } });
    view = await mountWithToasts(<UpcomingMeetings />);
    await advance(10);
    expect(fake.count('/api/calendar/events/')).toBe(1);
    await advance(3000);
    expect(fake.count('/api/calendar/events/')).toBe(2);
    await advance(30_000);
    const atLimit = fake.count('/api/calendar/events/');
    expect(atLimit).toBeLessThanOrEqual(11);
    await advance(30_000);
    expect(fake.count('/api/calendar/events/')).toBe(atLimit);
    expect(text()).toContain('No upcoming meetings');
  });
});

describe('calendar connect panel', () => {
  function connectApi(user: () => object = () => USER) {
    return api({
      'GET /api/users/me/': () => user(),
      'POST /api/calendar/oauth-request/google/': { authorization_url: 'https://accounts.example/auth' },
    });
  }

  async function startConnecting() {
    view = await mountWithToasts(<HomePage />);
    await advance(10);
    const google = view.container.querySelector('[data-provider="google"] button')!;
    await click(google);
    await advance(10);
  }

  it('opens the address in a popup and reloads the user every 3 s until 5 minutes have passed', async () => {
    const open = vi.fn(() => ({ closed: false }));
    vi.stubGlobal('open', open);
    const fake = connectApi();
    await startConnecting();
    expect(open).toHaveBeenCalledWith('https://accounts.example/auth', 'calendar-connect', expect.stringContaining('width=600,height=800'));
    expect(fake.requests.find((r) => r.path === '/api/calendar/oauth-request/google/')).toBeDefined();
    expect(text()).toContain('Waiting for you to authorize Google');
    const before = fake.count('/api/users/me/');
    await advance(9000);
    expect(fake.count('/api/users/me/')).toBe(before + 3);
    await advance(300_000 - 9000);
    expect(text()).not.toContain('Waiting for you to authorize');
    const atLimit = fake.count('/api/users/me/');
    await advance(60_000);
    expect(fake.count('/api/users/me/')).toBe(atLimit);
  });

  it.each([
    ['the user cancels', 'cancel'],
    ['the calendar gets connected', 'connected'],
  ])('stops waiting when %s', async (_name, how) => {
    vi.stubGlobal('open', vi.fn(() => ({ closed: false })));
    let connected = false;
    const fake = connectApi(() => ({ ...USER, has_calendar_integration: connected }));
    await startConnecting();
    if (how === 'cancel') {
      await click([...view!.container.querySelectorAll('button')].find((b) => b.textContent === 'Cancel'));
    } else {
      connected = true;
      await advance(3000);
      await advance(10);
      expect(text()).toContain('Upcoming meetings');
    }
    expect(text()).not.toContain('Waiting for you to authorize');
    const after = fake.count('/api/users/me/');
    await advance(30_000);
    expect(fake.count('/api/users/me/')).toBe(after);
  });

  it('a failed request stops waiting and says so under the offers', async () => {
    connectApi();
    installFakeApi({
      'GET /api/users/me/': USER,
      'GET /api/meetings/': { results: [], next: null },
      'POST /api/calendar/oauth-request/google/': { status: 500, body: { detail: 'boom' } },
    });
    await startConnecting();
    await advance(10);
    expect(text()).toContain('The calendar connection could not be started');
    expect(view!.container.querySelector('[data-provider="google"] button')!.hasAttribute('disabled')).toBe(false);
  });
});

describe('meeting list', () => {
  const row = (id: string, extra: Partial<MeetingRow> = {}): MeetingRow => ({
    id,
    title: `Meeting ${id}`,
    created_at: '2026-01-14T10:00:00Z',
    source: 'desktop_recording',
    meeting_status: 'completed',
    duration_min: 30,
    owner: { email: 'ada@example.com' },
    general_access: 'restricted',
    shared_teamspace: null,
    ...extra,
  });

  it('loads the next page with the cursor of the previous page when the end of the list comes into view', async () => {
    let seen: IntersectionObserverCallback | null = null;
    vi.stubGlobal(
      'IntersectionObserver',
      class {
        constructor(callback: IntersectionObserverCallback) {
          seen = callback;
        }
        observe() {}
        disconnect() {}
      },
    );
    const fake = api({
      'GET /api/meetings/': (request: { query: URLSearchParams }) =>
        request.query.get('cursor') === 'c2'
          ? { results: [row('m3')], next: null }
          : { results: [row('m1'), row('m2')], next: 'https://api.example/api/meetings/?cursor=c2&page_size=20' },
    });
    view = await mountWithToasts(<MeetingsList />);
    await advance(10);
    expect(view.container.querySelectorAll('[data-meeting-id]')).toHaveLength(2);
    const pageRequests = () => fake.requests.filter((r) => r.path === '/api/meetings/');
    expect(pageRequests()[0]!.query.get('page_size')).toBe('20');
    expect(pageRequests()[0]!.query.has('cursor')).toBe(false);
    await act(async () => seen!([{ isIntersecting: true } as IntersectionObserverEntry], {} as IntersectionObserver));
    await advance(10);
    expect(pageRequests().at(-1)!.query.get('cursor')).toBe('c2');
    expect([...view.container.querySelectorAll('[data-meeting-id]')].map((a) => a.getAttribute('data-meeting-id'))).toEqual(['m1', 'm2', 'm3']);
    // No further page: the marker is gone and nothing more is asked for.
    expect(view.container.querySelector('[data-testid="meetings-list-more"]')).toBeNull();
    expect(pageRequests()).toHaveLength(2);
  });

  it('polls a processing row every 5 s and, once its status changes, reloads the lists and tells the other pages', async () => {
    let status = 'processing';
    const fake = api({
      'GET /api/meetings/': () => ({ results: [row('m1', { meeting_status: status as MeetingRow['meeting_status'] }), row('m2')], next: null }),
      'GET /api/meetings/m1/status/': () => ({ meeting_status: status, audio_file_transcription_status: status }),
    });
    const notices = vi.fn();
    const stop = onMeetingsChanged(notices);
    view = await mountWithToasts(<MeetingsList />);
    await advance(10);
    expect(text()).toContain('Processing');
    expect(fake.count('/api/meetings/m2/status/')).toBe(0);
    await advance(5000);
    expect(fake.count('/api/meetings/m1/status/')).toBe(2);
    expect(notices).not.toHaveBeenCalled();
    status = 'completed';
    await advance(5000);
    await advance(10);
    expect(notices).toHaveBeenCalledTimes(1);
    expect(text()).not.toContain('Processing');
    const polls = fake.count('/api/meetings/m1/status/');
    await advance(20_000);
    expect(fake.count('/api/meetings/m1/status/')).toBe(polls);
    stop();
  });

  it('a failed status poll is only logged', async () => {
    api({
      'GET /api/meetings/': { results: [row('m1', { meeting_status: 'pending' })], next: null },
      'GET /api/meetings/m1/status/': { status: 500, body: { detail: 'down' } },
    });
    const notices = vi.fn();
    const stop = onMeetingsChanged(notices);
    view = await mountWithToasts(<MeetingsList />);
    await advance(5010);
    expect(vi.mocked(console.error).mock.calls.some(([line]) => line === 'Error polling meeting status:')).toBe(true);
    expect(text()).toContain('In progress');
    expect(document.querySelectorAll('[data-toast-id]')).toHaveLength(0);
    expect(notices).not.toHaveBeenCalled();
    stop();
  });

  it.each([
    ['a teamspace list loses a row made private', 't1', { generalAccess: 'restricted', teamspaceId: null, teamspace: null }, null],
    ['a teamspace list loses a row moved to another teamspace', 't1', { generalAccess: 'teamspace', teamspaceId: 't2', teamspace: { id: 't2', name: 'B' } }, null],
    ['a teamspace list keeps a row shared with it', 't1', { generalAccess: 'teamspace', teamspaceId: 't1', teamspace: { id: 't1', name: 'A' } }, 'teamspace'],
    ['the home list shows the new access', null, { generalAccess: 'organization_edit', teamspaceId: null, teamspace: null }, 'organization_edit'],
  ] as const)('%s', (_name, listTeamspace, change, access) => {
    const pages = { pageParams: [undefined], pages: [{ results: [row('m1', { general_access: 'teamspace', shared_teamspace: { id: 't1', name: 'A' } }), row('m2')], next: null }] };
    const after = withAccessChange(pages, 'm1', change, listTeamspace)!;
    const m1 = after.pages[0]!.results.find((r) => r.id === 'm1');
    expect(m1?.general_access ?? null).toBe(access);
    if (m1) expect(m1.shared_teamspace?.id ?? null).toBe(change.teamspaceId);
    expect(after.pages[0]!.results.some((r) => r.id === 'm2')).toBe(true);
  });

  it.each([
    ['nothing is filtered', '', 'No meetings yet'],
    ['a search is typed', 'budget', 'No meetings match your search.'],
  ])('the empty list when %s', async (_name, search, message) => {
    const fake = api({});
    view = await mountWithToasts(<MeetingsList />);
    await advance(10);
    if (search) {
      const input = view.container.querySelector('input[type="search"]') as HTMLInputElement;
      await act(async () => {
        const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
        setter.call(input, search);
        input.dispatchEvent(new Event('input', { bubbles: true }));
      });
      await advance(10);
      expect(fake.requests.at(-1)!.query.get('search')).toBe(search);
    }
    expect(text()).toContain(message);
  });
});

describe('right column', () => {
  it.each([
    ['introduction not dismissed, wide window', false, false, 1440, { showPanel: true, showChat: false, showReopen: false }],
    ['introduction dismissed, wide window', true, false, 1440, { showPanel: false, showChat: true, showReopen: false }],
    ['introduction dismissed, 1279 px', true, false, 1279, { showPanel: false, showChat: false, showReopen: false }],
    ['both dismissed, wide window', true, true, 1280, { showPanel: false, showChat: false, showReopen: true }],
    ['both dismissed, narrow window', true, true, 1000, { showPanel: false, showChat: false, showReopen: true }],
  ])('%s', (_name, panel, chat, width, expected) => {
    expect(rightColumn(panel, chat, width)).toEqual(expected);
  });

  it.each([
    ['nothing stored', null, 1440, 384],
    ['a stored width within the limits', '500', 1440, 500],
    ['a stored 250 px (below the minimum)', '250', 1440, 384],
    ['a stored width above half the window', '721', 1440, 384],
    ['exactly half the window', '720', 1440, 720],
    ['not a whole number', '400.5', 1440, 384],
    ['garbage', 'wide', 1440, 384],
  ])('the width at start with %s', (_name, stored, windowWidth, expected) => {
    expect(initialChatWidth(stored, windowWidth)).toBe(expected);
  });

  it.each([
    [384, 1440, 384],
    [100, 1440, 280],
    [900, 1440, 720],
    [600, 1000, 500],
  ])('%i px on a %i px window is held at %i px', (width, windowWidth, expected) => {
    expect(clampChatWidth(width, windowWidth)).toBe(expected);
  });

  it('shows the introduction until it is dismissed, and remembers the dismissal', async () => {
    api({});
    view = await mountWithToasts(<HomePage />);
    await advance(10);
    expect(view.container.querySelector('.home-intro')?.textContent).toContain('What Pexalo does for you');
    await click(view.container.querySelector('[aria-label="Dismiss"]'));
    expect(view.container.querySelector('.home-intro')).toBeNull();
    await view.unmount();
    view = await mountWithToasts(<HomePage />);
    await advance(10);
    expect(view.container.querySelector('.home-intro')).toBeNull();
  });
});
