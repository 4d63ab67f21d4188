import { act } from 'react';
// Loaded up front: copying converts the summary with it, and a module load would outlast the fake clock.
import 'react-dom/server';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { entityMatcher } from '../../../components/meeting-content/entityMarks';
import {
  activeSegmentIndex,
  elapsedToSeconds,
  formatPlayerTime,
  splitTimeStamps,
  stripTimeStampGroups,
} from '../../../components/meeting-content/transcriptModel';
import { installFakeApi, type FakeAnswer, type FakeRequest } from '../../../lib/testing/api';
import {
  advance,
  click,
  installNativeRecording,
  mountWithToasts,
  native,
  setUpRecordingTest,
  tearDownRecordingTest,
} from '../../../lib/testing/recording';
import type { Rendered } from '../../../lib/testing/render';
import MeetingDetailPage from '.';
import { audioRefreshDelayMs, diffPollInterval, parseTab, tabSearch } from './detailModel';
import { MemoryDiffStrip } from './MemoryDiff';
import { useNoteAutosave } from './useNoteAutosave';
import { speakerChange } from './TranscriptTab';

let view: Rendered | undefined;
const USER = { id: 'u1', email: 'Ada@Example.com', name: 'Ada Lindqvist', organization_id: 'o1', feature_flags: {} };

const MEETING = {
  id: 'm1',
  title: 'Northwind call',
  created_at: '2026-01-14T10:00:00Z',
  created_by: 'Ada Lindqvist',
  duration_min: 42,
  owner: { id: 'u1', email: 'ada@example.com' },
  source: 'desktop_recording',
  meeting_status: 'completed',
  audio_file_transcription_status: 'completed',
  summary_status: 'completed',
  summary: 'Henrik agreed (0:21) to the rollout (see the plan) and asked about SSO (1:05, 2:14).',
  summary_stale: false,
  has_audio: true,
  labels: [],
  speakers: [
    { id: 1, name: 'Ada Lindqvist' },
    { id: 2, name: 'Henrik Berg' },
  ],
  transcript: [
    { id: 's1', speaker_id: 1, elapsed_time: '0:05', text: 'Hello.' },
    { id: 's2', speaker_id: 2, elapsed_time: '0:21', text: 'We agree.' },
  ],
};

beforeEach(() => {
  setUpRecordingTest();
  window.localStorage.clear();
  window.localStorage.setItem('pexalo_auth_token', 'tok');
  window.localStorage.setItem('meeting-chat-panel-open', 'false');
  window.history.replaceState(null, '', '/meetings/detail?id=m1');
});

afterEach(async () => {
  await view?.unmount();
  view = undefined;
  tearDownRecordingTest();
});

function api(routes: Record<string, FakeAnswer> = {}) {
  return installFakeApi({
    'GET /api/users/me/': USER,
    'GET /api/organizations/o1/settings/': { audio_listening_enabled: true },
    'GET /api/meetings/m1/': MEETING,
    'GET /api/meetings/m1/audio-url/': { audio_url: 'https://media.test/m1.wav', expires_in: 600 },
    'GET /api/summary-templates/': [],
    'GET /api/chats/': [],
    'GET /api/meetings/m1/agent-status/': { status: 'idle' },
    'GET /api/agents/': [],
    ...routes,
  });
}

async function openPage() {
  view = await mountWithToasts(<MeetingDetailPage />);
  await advance(10);
}

const q = (selector: string) => document.querySelector<HTMLElement>(selector);

describe('time stamps and transcript times', () => {
  it.each([
    ['1:02:03', 3723],
    ['12:34', 754],
    ['0:05', 5],
    ['754', 0],
    ['', 0],
    ['1:xx', 0],
  ])('%j seeks to %i s', (elapsed, seconds) => {
    expect(elapsedToSeconds(elapsed)).toBe(seconds);
  });

  it.each([
    ['Agreed (12:34) today', [{ text: 'Agreed (' }, { stamp: '12:34' }, { text: ') today' }]],
    ['At 12:34 outside parentheses', [{ text: 'At 12:34 outside parentheses' }]],
    ['Twice (0:05, 1:02:03)', [{ text: 'Twice (' }, { stamp: '0:05' }, { text: ', ' }, { stamp: '1:02:03' }, { text: ')' }]],
    ['Not a time (123:45) nor (1:2)', [{ text: 'Not a time (123:45) nor (1:2)' }]],
  ])('%j marks only time stamps inside parentheses', (text, pieces) => {
    expect(splitTimeStamps(text)).toEqual(pieces);
  });

  it('copying drops each time-stamp group with the blank before it and keeps other remarks', () => {
    expect(stripTimeStampGroups('Henrik agreed (0:21) to the rollout (see the plan) and asked (1:05, 2:14).')).toBe(
      'Henrik agreed to the rollout (see the plan) and asked.',
    );
  });

  it('the playing segment is the last one at or before the position', () => {
    const segments = [{ elapsed_time: '0:05' }, { elapsed_time: '0:21' }, { elapsed_time: '1:00' }];
    expect([0, 5, 20, 21, 59, 600].map((p) => activeSegmentIndex(segments, p))).toEqual([-1, 0, 0, 1, 1, 2]);
  });

  it.each([
    [0, '00:00'],
    [65.9, '01:05'],
    [3723, '01:02:03'],
    [Number.NaN, '00:00'],
    [-4, '00:00'],
    [Number.POSITIVE_INFINITY, '00:00'],
  ])('the player shows %f s as %s', (seconds, text) => {
    expect(formatPlayerTime(seconds)).toBe(text);
  });
});

describe('tabs in the address', () => {
  it.each([
    [null, 'summary'],
    ['transcript', 'transcript'],
    ['agents', 'agents'],
    ['bogus', 'summary'],
  ])('tab=%j shows %s', (value, tab) => {
    expect(parseTab(value)).toBe(tab);
  });

  it('choosing a tab keeps the id, drops chat, and the summary drops tab', () => {
    expect(tabSearch('?id=m1&tab=agents&chat=c9', 'transcript')).toBe('?id=m1&tab=transcript');
    expect(tabSearch('?id=m1&tab=agents&chat=c9', 'summary')).toBe('?id=m1');
  });
});

describe('entity names in the summary', () => {
  it('links whole words of any script, longer keys first, the first entity winning a shared key', () => {
    const matcher = entityMatcher([
      { id: 'a', name: 'Northwind', lookup_keys: ['Northwind Traders', ' '] },
      { id: 'b', name: 'Åsa', lookup_keys: ['Northwind'] },
    ])!;
    const parts = matcher.split('Northwind Traders met Åsa; Northwinds and xÅsa are not names.');
    expect(parts.filter((p) => typeof p !== 'string')).toEqual([
      { text: 'Northwind Traders', entity: { id: 'a', name: 'Northwind' } },
      { text: 'Åsa', entity: { id: 'b', name: 'Åsa' } },
    ]);
  });
});

describe('timings', () => {
  it.each([
    [45, 30_000],
    [600, 540_000],
    [undefined, 30_000],
  ])('an audio address that expires in %j s is fetched again after %i ms', (expiresIn, ms) => {
    expect(audioRefreshDelayMs(expiresIn)).toBe(ms);
  });

  it('polls the diff every 4 s, every 30 s after 30 pending answers in a row, never once ready', () => {
    expect(diffPollInterval('extraction_pending', 1)).toBe(4000);
    expect(diffPollInterval('extraction_pending', 29)).toBe(4000);
    expect(diffPollInterval('extraction_pending', 30)).toBe(30_000);
    expect(diffPollInterval('ready', 30)).toBe(false);
  });
});

describe('the meeting page', () => {
  it.each(['../labels/5', '', '..', 'a/b', 'x?y'])('an id of %j shows the not-found page and requests nothing', async (id) => {
    const fake = api();
    window.history.replaceState(null, '', `/meetings/detail?id=${encodeURIComponent(id)}`);
    await openPage();
    expect(view!.container.textContent).toContain('404');
    expect(fake.requests.filter((r) => r.path.startsWith('/api/meetings') || r.path.startsWith('/api/labels'))).toEqual([]);
  });

  it('shows the access-denied view at once for a 403, without retrying', async () => {
    const fake = api({ 'GET /api/meetings/m1/': { status: 403, body: { detail: 'No.' } } });
    await openPage();
    expect(q('[data-meeting-state="forbidden"]')).not.toBeNull();
    await advance(40_000);
    expect(fake.count('/api/meetings/m1/')).toBe(1);
  });

  it.each([
    [45, 30_000],
    [600, 540_000],
  ])('fetches the audio address again %i s after it arrived: after %i ms', async (expiresIn, ms) => {
    const fake = api({ 'GET /api/meetings/m1/audio-url/': { audio_url: 'https://media.test/m1.wav', expires_in: expiresIn } });
    await openPage();
    expect(fake.count('/api/meetings/m1/audio-url/')).toBe(1);
    await advance(ms - 100);
    expect(fake.count('/api/meetings/m1/audio-url/')).toBe(1);
    await advance(200);
    expect(fake.count('/api/meetings/m1/audio-url/')).toBe(2);
  });

  it('does not fetch the audio address unless the organization allows listening', async () => {
    const fake = api({ 'GET /api/organizations/o1/settings/': { audio_listening_enabled: 'yes' } });
    await openPage();
    expect(fake.count('/api/meetings/m1/audio-url/')).toBe(0);
  });

  it('copies the summary without its time-stamp groups', async () => {
    api();
    const write = vi.fn(async () => {});
    vi.stubGlobal('ClipboardItem', class {
      constructor(public items: Record<string, Blob>) {}
    });
    Object.defineProperty(navigator, 'clipboard', { value: { write, writeText: vi.fn() }, configurable: true });
    await openPage();
    await click(q('[data-copy-summary]'));
    await advance(10);
    expect(write).toHaveBeenCalledTimes(1);
    const item = (write.mock.calls[0] as unknown as [{ items: Record<string, Blob> }[]])[0][0]!;
    const read = (blob: Blob) => new Promise<string>((resolve) => {
      const reader = new FileReader();
      reader.onload = () => resolve(String(reader.result));
      reader.readAsText(blob);
    });
    expect(await read(item.items['text/plain']!)).toBe('Henrik agreed to the rollout (see the plan) and asked about SSO.');
    const html = await read(item.items['text/html']!);
    expect(html).toContain('(see the plan)');
    expect(html).not.toContain('0:21');
    expect(q('[data-copy-summary]')!.getAttribute('data-copy-summary')).toBe('copied');
    await advance(2000);
    expect(q('[data-copy-summary]')!.getAttribute('data-copy-summary')).toBe('');
  });

  it('a summary time stamp opens the transcript and tints its segment for 3 s', async () => {
    api();
    await openPage();
    await click(q('[data-time-stamp="0:21"]'));
    expect(window.location.search).toBe('?id=m1&tab=transcript');
    await advance(100);
    expect(q('[data-segment="0:21"]')!.hasAttribute('data-tinted')).toBe(true);
    await advance(3000);
    expect(q('[data-segment="0:21"]')!.hasAttribute('data-tinted')).toBe(false);
  });

  it('deleting the meeting this desktop records discards the recording natively and sends no DELETE', async () => {
    const fake = api({ 'DELETE /api/meetings/m1/': { status: 204 } });
    native.recording = true;
    native.transcriptionId = 'm1';
    const shell = installNativeRecording();
    await openPage();
    const trigger = q('[data-more-options]')!;
    await act(async () => {
      trigger.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, button: 0, pointerType: 'mouse' }));
    });
    await advance();
    await click(q('[data-delete-meeting]'));
    await click(q('[data-confirm-delete]'));
    await advance(10);
    expect(shell.calls('discard_recording')).toHaveLength(1);
    expect(fake.requests.filter((r) => r.method === 'DELETE')).toEqual([]);
    expect(window.location.pathname).toBe('/');
  });
});

describe('speaker changes', () => {
  const segment = { id: 's2', speaker_id: 2, elapsed_time: '0:21' };
  it.each([
    ['Henrik Berg', true, { kind: 'unchanged' }],
    ['  Henrik Berg ', false, { kind: 'unchanged' }],
    ['   ', true, { kind: 'invalid' }],
    ['Henrik', true, { kind: 'rename', speakerId: 2, name: 'Henrik' }],
    ['Priya', false, { kind: 'reassign', segmentId: 's2', name: 'Priya' }],
  ])('%j with apply-to-all %s is %j', (input, all, change) => {
    expect(speakerChange(input, 'Henrik Berg', all, segment)).toEqual(change);
  });

  it('renaming to the same name in the dialog sends nothing', async () => {
    const fake = api();
    window.history.replaceState(null, '', '/meetings/detail?id=m1&tab=transcript');
    await openPage();
    await click(q('[data-speaker="2"]'));
    await click(q('[data-speaker-dialog] button[type="submit"]'));
    expect(q('[data-speaker-dialog]')).toBeNull();
    expect(fake.requests.filter((r) => r.method !== 'GET')).toEqual([]);
  });
});

function NoteHarness({ onReady }: { onReady: (h: ReturnType<typeof useNoteAutosave>) => void }) {
  const handle = useNoteAutosave('m1', { content: [], include_in_summary: false }, () => {});
  onReady(handle);
  return <span data-status={handle.status} />;
}

describe('personal note autosave', () => {
  const block = (text: string) => [{ id: 'b', type: 'paragraph', content: [{ type: 'text', text, styles: {} }], children: [] }];

  async function mountNote(answer: (r: FakeRequest) => unknown) {
    const fake = api({ 'PATCH /api/meetings/m1/personal-notes/me/': answer });
    let handle!: ReturnType<typeof useNoteAutosave>;
    view = await mountWithToasts(<NoteHarness onReady={(h) => (handle = h)} />);
    return { fake, handle: () => handle };
  }

  it('two quick edits send one save with the latest content', async () => {
    const { fake, handle } = await mountNote((r) => r.body);
    await act(async () => handle().edit(block('a')));
    await advance(500);
    await act(async () => handle().edit(block('ab')));
    await advance(999);
    expect(fake.count('/api/meetings/m1/personal-notes/me/')).toBe(0);
    await advance(1);
    const saves = fake.requests.filter((r) => r.method === 'PATCH');
    expect(saves).toHaveLength(1);
    expect(saves[0]!.body).toEqual({ content: block('ab'), include_in_summary: false });
  });

  it('an answer to an older save than the latest is ignored', async () => {
    const answers: Array<(v: unknown) => void> = [];
    const { handle } = await mountNote((r) => new Promise((resolve) => answers.push(() => resolve({ ...(r.body as object), n: answers.length }))));
    await act(async () => handle().edit(block('first')));
    await advance(1000);
    await act(async () => handle().setInclude(true));
    await advance();
    expect(answers).toHaveLength(2);
    answers[1]!(null);
    await advance();
    expect(q('[data-status]')!.getAttribute('data-status')).toBe('saved');
    const { getQueryClient } = await import('../../../lib/data');
    const cached = () => getQueryClient().getQueryData(['/api/meetings/m1/personal-notes/me']) as { include_in_summary: boolean };
    expect(cached().include_in_summary).toBe(true);
    answers[0]!(null);
    await advance();
    expect(cached().include_in_summary).toBe(true);
  });

  it('a waiting save is sent at once when the note unmounts or the page is hidden', async () => {
    const { fake, handle } = await mountNote((r) => r.body);
    await act(async () => handle().edit(block('x')));
    Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
    await act(async () => document.dispatchEvent(new Event('visibilitychange')));
    await advance();
    expect(fake.count('/api/meetings/m1/personal-notes/me/')).toBe(1);
    Object.defineProperty(document, 'visibilityState', { value: 'visible', configurable: true });
    await act(async () => handle().edit(block('y')));
    await view!.unmount();
    view = undefined;
    await advance();
    expect(fake.count('/api/meetings/m1/personal-notes/me/')).toBe(2);
  });
});

describe('memory changes', () => {
  it('polls 30 times at 4 s, then every 30 s while the diff stays pending', async () => {
    const fake = api({ 'GET /api/memory/meetings/m1/diff/': { status: 'extraction_pending' } });
    view = await mountWithToasts(<MemoryDiffStrip meetingId="m1" />);
    await advance(10);
    const count = () => fake.count('/api/memory/meetings/m1/diff/');
    expect(count()).toBe(1);
    await advance(29 * 4000);
    expect(count()).toBe(30);
    await advance(29_000);
    expect(count()).toBe(30);
    await advance(1000);
    expect(count()).toBe(31);
  });
});

describe('running an agent', () => {
  const AGENT = { id: 'ag1', name: 'CRM updater', trigger_instruction: 'Deal changes', scope: 'personal' };
  const EXISTING = { id: 'c1', title: 'CRM updater', status: 'idle', agent_id: 'ag1', agent_name: 'CRM updater', agent_run_status: 'completed' };
  // Another agent's run, listed first: what the tab selects when nothing else is asked for.
  const OTHER = { id: 'c0', title: 'Digest', status: 'idle', agent_id: 'ag0', agent_name: 'Digest', agent_run_status: 'completed' };

  it.each([
    ['201: the new chat is added and selected', { status: 201, body: EXISTING }, 1],
    ['409: the chats are read again and the agent\'s existing chat selected', { status: 409, body: { detail: 'Already ran.' } }, 2],
  ])('%s', async (_name, runAnswer, listReads) => {
    let ran = false;
    const fake = api({
      'GET /api/agents/': [AGENT],
      'GET /api/chats/': (r: FakeRequest) => (r.query.get('agent') === 'true' ? { chats: ran ? [OTHER, EXISTING] : [OTHER] } : []),
      'POST /api/meetings/m1/run-agent/': () => {
        ran = true;
        return runAnswer;
      },
      'GET /api/chats/c0/': { id: 'c0', title: 'Digest', status: 'idle', messages: [], actions: [] },
      'GET /api/chats/c1/': { id: 'c1', title: 'CRM updater', status: 'idle', messages: [], actions: [] },
    });
    window.history.replaceState(null, '', '/meetings/detail?id=m1&tab=agents');
    await openPage();
    expect(q('[data-agent-entry="c0"]')!.className).toContain('is-selected');
    await click(q('[data-agent-entry="agent:ag1"]'));
    expect(q('[data-agent-entry="agent:ag1"]')!.className).toContain('is-selected');
    await click(q('[data-run-agent]'));
    await advance(10);
    expect(q('[data-agent-entry="c1"]')!.className).toContain('is-selected');
    expect(q('[data-agent-run]')).toBeNull();
    expect(fake.requests.filter((r) => r.path === '/api/chats/' && r.query.get('agent') === 'true').length).toBeGreaterThanOrEqual(listReads);
    expect(document.querySelector('[data-toast-type="error"]')).toBeNull();
  });
});

describe('agent run toasts', () => {
  it('toast a change of a run after its first sighting; the review toast stays and opens that run', async () => {
    let runs = [{ id: 'c1', title: 'CRM', status: 'processing', agent_id: 'ag1', agent_name: 'CRM updater', agent_run_status: 'running' }];
    api({ 'GET /api/chats/': (r: FakeRequest) => (r.query.get('agent') === 'true' ? { chats: runs } : []) });
    await openPage();
    const toasts = () => [...document.querySelectorAll('[data-toast-id]')].map((el) => [el.getAttribute('data-toast-id'), el.getAttribute('data-toast-type')]);
    expect(toasts()).toEqual([]);
    runs = [{ ...runs[0]!, agent_run_status: 'proposed' }];
    await advance(5000);
    expect(toasts()).toEqual([['agent-run-c1', 'warning']]);
    await advance(60_000);
    expect(toasts()).toEqual([['agent-run-c1', 'warning']]);
    await click(document.querySelector('[data-toast-id="agent-run-c1"] button:not([aria-label])'));
    expect(new URLSearchParams(window.location.search).get('tab')).toBe('agents');
    expect(new URLSearchParams(window.location.search).get('chat')).toBe('c1');
    expect(toasts()).toEqual([]);
  });
});
