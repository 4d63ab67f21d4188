import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import da from '../../lib/i18n/catalogs/da';
import { installFakeApi } from '../../lib/testing/api';
import { advance, click, mountWithToasts, setUpSignedInPageTest, shownToasts, tearDownRecordingTest } from '../../lib/testing/recording';
import type { Rendered } from '../../lib/testing/render';
import { LocaleContextForTests } from '../../root/LocaleProvider';
import { onMeetingsChanged } from '../../root/layout/meetingsChanged';
import { demoMeetingFor } from './demo';
import { DemoButton, demoFailureMessage } from './DemoButton';

let view: Rendered | undefined;

beforeEach(() => {
  setUpSignedInPageTest();
  window.history.replaceState(null, '', '/');
});

afterEach(async () => {
  await view?.unmount();
  view = undefined;
  tearDownRecordingTest();
});

describe('the demo meeting', () => {
  it.each(['en', 'da', 'sv', 'sk', 'es'])('in %s: 20 segments from 09:00:00.000 to 09:05:10.456 UTC on 14 February 2025', (locale) => {
    const demo = demoMeetingFor(locale);
    expect(demo.transcription).toHaveLength(20);
    expect(demo.transcription[0]!.timestamp).toBe('2025-02-14T09:00:00.000Z');
    expect(demo.transcription.at(-1)!.timestamp).toBe('2025-02-14T09:05:10.456Z');
    const times = demo.transcription.map((s) => Date.parse(s.timestamp));
    expect(times.every((time, i) => i === 0 || time > times[i - 1]!)).toBe(true);
    expect(demo.transcription.every((s) => s.participant.trim() !== '' && s.text.trim() !== '')).toBe(true);
    expect(demo.summary).toMatch(/^## /);
    if (locale !== 'en') {
      expect(demo.title).not.toBe(demoMeetingFor('en').title);
      expect(demo.transcription.filter((s, i) => s.text === demoMeetingFor('en').transcription[i]!.text)).toEqual([]);
    }
  });

  it('a language without its own demo gets the English one', () => {
    expect(demoMeetingFor('fr')).toBe(demoMeetingFor('en'));
  });

  it.each([
    ['an error with a message', new Error('Quota reached'), 'Quota reached'],
    ['an error without one', new Error(''), 'Failed to create demo meeting'],
    ['something that is not an error', 'boom', 'An unexpected error occurred'],
  ])('a failure with %s reads %j', (_name, error, text) => {
    expect(demoFailureMessage(error, 'An unexpected error occurred')).toBe(text);
  });
});

describe('the demo button', () => {
  it("creates the demo of the page's language, tells the lists and opens the new meeting", async () => {
    const fake = installFakeApi({ 'POST /api/meetings/': { id: 'demo-1' } });
    const changed = vi.fn();
    const stop = onMeetingsChanged(changed);
    view = await mountWithToasts(
      <LocaleContextForTests.Provider value={{ locale: 'da', messages: da, timeZone: 'UTC', now: new Date() }}>
        <DemoButton />
      </LocaleContextForTests.Provider>,
    );
    await click(view.container.querySelector('[data-try-demo]'));
    await advance(10);
    const sent = fake.requests.find((r) => r.method === 'POST')!;
    const danish = demoMeetingFor('da');
    expect(sent.body).toEqual({ transcription: danish.transcription, title: danish.title, summary: danish.summary });
    expect(changed).toHaveBeenCalledTimes(1);
    expect(window.location.pathname + window.location.search).toBe('/meetings/detail?id=demo-1');
    expect(shownToasts().map((t) => t.type)).toEqual(['success']);
    stop();
  });

  it('a refused creation says why and stays on the page', async () => {
    installFakeApi({ 'POST /api/meetings/': { status: 500, body: { detail: 'down' } } });
    view = await mountWithToasts(<DemoButton />);
    await click(view.container.querySelector('[data-try-demo]'));
    await advance(10);
    const toasts = shownToasts();
    expect(toasts.map((t) => t.type)).toEqual(['error']);
    expect(toasts[0]!.text).toMatch(/^The demo meeting could not be created/);
    expect(window.location.pathname).toBe('/');
    expect((view.container.querySelector('[data-try-demo]') as HTMLButtonElement).disabled).toBe(false);
  });
});
