import { act, useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeApi, type FakeAnswer } from '../../lib/testing/api';
import { advance, click, mountWithToasts, setUpSignedInPageTest, shownToasts, tearDownRecordingTest } from '../../lib/testing/recording';
import type { Rendered } from '../../lib/testing/render';
import { UpcomingMeetings } from '../../pages/home/UpcomingMeetings';
import { CalendarSettingsDialog } from './CalendarSettingsDialog';

let view: Rendered | undefined;

beforeEach(() => {
  setUpSignedInPageTest();
});

afterEach(async () => {
  await view?.unmount();
  view = undefined;
  tearDownRecordingTest();
});

function Harness() {
  const [open, setOpen] = useState(true);
  return (
    <>
      <button type="button" data-reopen="" onClick={() => setOpen(true)} />
      <CalendarSettingsDialog open={open} onOpenChange={setOpen} />
    </>
  );
}

const dialog = () => document.querySelector('[data-calendar-settings]');
const toggle = () => document.querySelector('[data-auto-join]') as HTMLButtonElement;
const save = () => document.querySelector('[data-calendar-settings-save]') as HTMLButtonElement;
const cancel = () => [...dialog()!.querySelectorAll('button')].find((b) => b.textContent === 'Cancel');

async function open(routes: Record<string, FakeAnswer>) {
  const fake = installFakeApi(routes);
  view = await mountWithToasts(<Harness />);
  await advance(10);
  return fake;
}

describe('calendar settings dialog', () => {
  it('offers Save only while the switch differs from what was read; an absent setting reads as off', async () => {
    await open({ 'GET /api/calendar/settings/': {} });
    expect(toggle().getAttribute('aria-checked')).toBe('false');
    expect(save().disabled).toBe(true);
    await click(toggle());
    expect(toggle().getAttribute('aria-checked')).toBe('true');
    expect(save().disabled).toBe(false);
    await click(toggle());
    expect(save().disabled).toBe(true);
  });

  it('Cancel puts the switch back to what was read', async () => {
    const fake = await open({ 'GET /api/calendar/settings/': { auto_join_enabled: true } });
    await click(toggle());
    expect(toggle().getAttribute('aria-checked')).toBe('false');
    await click(cancel());
    expect(dialog()).toBeNull();
    await click(document.querySelector('[data-reopen]'));
    await advance(10);
    expect(toggle().getAttribute('aria-checked')).toBe('true');
    expect(fake.count('/api/calendar/settings/')).toBeGreaterThanOrEqual(1);
    expect(fake.requests.some((r) => r.method === 'PATCH')).toBe(false);
  });

  it.each([
    ['reading fails', { status: 500, body: { detail: 'down' } }, null, 'Your calendar settings could not be loaded.'],
    ['saving fails', { auto_join_enabled: false }, { status: 500, body: { detail: 'down' } }, 'Your calendar settings could not be saved. Please try again.'],
  ])('a toast says so when %s, and the dialog stays open', async (_name, read, patch, message) => {
    await open({ 'GET /api/calendar/settings/': read, ...(patch ? { 'PATCH /api/calendar/settings/': patch } : {}) });
    if (patch) {
      await click(toggle());
      await click(save());
      await advance(10);
    }
    expect(shownToasts().map((toast) => [toast.type, toast.text])).toContainEqual(['error', message]);
    expect(dialog()).not.toBeNull();
  });
});

describe('calendar settings from the upcoming meetings', () => {
  it('saving sends the switch, refreshes the events and closes', async () => {
    const fake = installFakeApi({
      'GET /api/calendar/events/': { events: [] },
      'GET /api/calendar/settings/': { auto_join_enabled: false },
      'PATCH /api/calendar/settings/': { auto_join_enabled: true },
    });
    view = await mountWithToasts(<UpcomingMeetings />);
    await advance(10);
    const trigger = view.container.querySelector('[aria-label="More options"]')!;
    await act(async () => {
      trigger.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, button: 0, pointerType: 'mouse' }));
    });
    await advance(10);
    await click([...document.querySelectorAll('[role="menuitem"]')].find((el) => el.textContent === 'Calendar settings'));
    await advance(10);
    await click(toggle());
    const eventsBefore = fake.count('/api/calendar/events/');
    await click(save());
    await advance(10);
    expect(fake.requests.find((r) => r.method === 'PATCH')!.body).toEqual({ auto_join_enabled: true });
    expect(fake.count('/api/calendar/events/')).toBe(eventsBefore + 1);
    expect(shownToasts().map((toast) => toast.text)).toContain('Calendar settings saved');
    expect(dialog()).toBeNull();
  });
});
