import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeApi, type FakeAnswer } from '../../lib/testing/api';
import { advance, click, mountWithToasts, setUpRecordingTest, tearDownRecordingTest } from '../../lib/testing/recording';
import type { Rendered } from '../../lib/testing/render';
import { AuthProvider, SignInProvider } from '../../root/auth';
import SharedPage from '.';

let view: Rendered | undefined;

const SHARED = {
  title: 'Northwind call',
  created_at: '2026-01-14T10:00:00Z',
  duration_min: 42,
  created_by: 'Ada Lindqvist',
  summary: 'Henrik agreed (0:21).',
  speakers: [{ id: 2, name: 'Henrik Berg' }],
  transcript: [
    { id: 's1', speaker_id: 2, elapsed_time: '0:05', text: 'Hello.' },
    { id: 's2', speaker_id: 2, elapsed_time: '0:21', text: 'We agree.' },
  ],
};

beforeEach(() => {
  setUpRecordingTest();
  window.localStorage.clear();
  window.history.replaceState(null, '', '/shared?id=m1');
});

afterEach(async () => {
  await view?.unmount();
  view = undefined;
  tearDownRecordingTest();
});

function api(routes: Record<string, FakeAnswer> = {}) {
  return installFakeApi({
    'GET /api/meetings/m1/shared/': SHARED,
    'GET /api/users/me/': { id: 'u2', email: 'b@example.com', name: 'B', organization_id: 'o1' },
    ...routes,
  });
}

async function open({ signedIn }: { signedIn: boolean }) {
  if (signedIn) window.localStorage.setItem('pexalo_auth_token', 'tok');
  const provider = new SignInProvider(false);
  view = await mountWithToasts(
    <AuthProvider provider={provider}>
      <SharedPage />
    </AuthProvider>,
  );
  await act(async () => provider.checkAuthStatus());
  await advance(10);
}

const q = (selector: string) => document.querySelector<HTMLElement>(selector);
const text = () => view!.container.textContent ?? '';

describe('the shared meeting page', () => {
  it('without a usable id shows the fixed text and requests nothing', async () => {
    const fake = api();
    window.history.replaceState(null, '', '/shared?id=..%2Fx');
    await open({ signedIn: false });
    expect(text()).toBe('No meeting ID provided');
    expect(fake.requests.filter((r) => r.path.startsWith('/api/meetings'))).toEqual([]);
  });

  it('signed out: the meeting, sign-in and sign-up links that come back here, and a panel that closes for the visit', async () => {
    api();
    await open({ signedIn: false });
    expect(q('h1')!.textContent).toBe('Northwind call');
    expect(text()).toContain('42 min');
    expect(text()).toContain('Shared by Ada Lindqvist');
    expect(q('[data-sign-in]')!.getAttribute('href')).toBe('/login?redirectTo=%2Fshared%3Fid%3Dm1');
    expect(q('[data-sign-up]')!.getAttribute('href')).toBe('/register?redirectTo=%2Fshared%3Fid%3Dm1');
    await click(q('[data-signup-panel] button[aria-label="Close"]'));
    expect(q('[data-signup-panel]')).toBeNull();
  });

  it('a time stamp switches to the transcript and tints the segment; there is no speaker editing', async () => {
    api();
    await open({ signedIn: false });
    await click(q('[data-time-stamp="0:21"]'));
    await advance(100);
    expect(q('[data-segment="0:21"]')!.hasAttribute('data-tinted')).toBe(true);
    expect(document.querySelectorAll('[data-transcript] button')).toHaveLength(0);
  });

  it('shows no duration for a meeting of 0 minutes', async () => {
    api({ 'GET /api/meetings/m1/shared/': { ...SHARED, duration_min: 0 } });
    await open({ signedIn: false });
    expect(q('[data-shared-duration]')).toBeNull();
  });

  it.each([
    [403, 'This meeting is private'],
    [404, 'Meeting not found'],
    [500, 'Something went wrong'],
  ])('a %i answer shows its view', async (status, title) => {
    api({ 'GET /api/meetings/m1/shared/': { status, body: { detail: 'x' } } });
    await open({ signedIn: false });
    expect(q('[data-shared-error] h1')!.textContent).toBe(title);
  });

  it('a signed-in member is sent on to the meeting page', async () => {
    api({ 'GET /api/meetings/m1/': { id: 'm1', title: 'Northwind call' } });
    await open({ signedIn: true });
    expect(window.location.pathname + window.location.search).toBe('/meetings/detail?id=m1');
  });

  it('a signed-in outsider stays on the shared view, and the failed member load is not repeated', async () => {
    const fake = api({ 'GET /api/meetings/m1/': { status: 403, body: { detail: 'No.' } } });
    await open({ signedIn: true });
    expect(window.location.pathname).toBe('/shared');
    expect(q('[data-shared-meeting]')).not.toBeNull();
    expect(q('[data-go-to-dashboard]')).not.toBeNull();
    expect(q('[data-signup-panel]')).toBeNull();
    await advance(60_000);
    expect(fake.count('/api/meetings/m1/')).toBe(1);
  });
});
