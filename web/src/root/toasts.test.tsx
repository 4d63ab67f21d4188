import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../lib/api/errors';
import { render, type Rendered } from '../lib/testing/render';
import { AppWithToasts, useToast, type ToastService } from './toasts';

let service: ToastService;
let view: Rendered;

function Grab() {
  service = useToast();
  return null;
}

const toasts = () =>
  [...view.container.querySelectorAll('[data-toast-id]')].map((el) => ({
    id: el.getAttribute('data-toast-id'),
    type: el.getAttribute('data-toast-type'),
    text: el.querySelector('.toast-text')?.textContent,
  }));

beforeEach(async () => {
  vi.useFakeTimers();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'log').mockImplementation(() => {});
  view = await render(
    <AppWithToasts>
      <Grab />
    </AppWithToasts>,
    { data: false },
  );
});

afterEach(async () => {
  await view.unmount();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const advance = (ms: number) => act(async () => void vi.advanceTimersByTime(ms));

describe('toasts', () => {
  it('replaces a toast with the same id in place and restarts its time', async () => {
    await act(async () => {
      service.showInfo('first');
      service.showSuccess('Saved', 'old', { id: 'same' });
      service.showWarning('last');
    });
    await advance(3000);
    await act(async () => void service.showError('Failed', 'new', { id: 'same' }));
    expect(toasts().map((t) => [t.id === 'same' ? 'same' : t.text, t.type])).toEqual([
      ['first', 'info'],
      ['same', 'error'],
      ['last', 'warning'],
    ]);
    expect(toasts()[1]!.text).toBe('Failed: new');
    // The first and last (5000 ms) go; the replaced one now lives 8000 ms from its replacement.
    await advance(2000);
    expect(toasts().map((t) => t.id)).toEqual(['same']);
    await advance(5999);
    expect(toasts()).toHaveLength(1);
    await advance(1);
    expect(toasts()).toHaveLength(0);
  });

  it.each([
    ['success', 5000],
    ['info', 5000],
    ['warning', 5000],
    ['error', 8000],
  ] as const)('a %s toast stays %i ms by default', async (type, ms) => {
    await act(async () => void service.addToast(type, 'T'));
    await advance(ms - 1);
    expect(toasts()).toHaveLength(1);
    await advance(1);
    expect(toasts()).toHaveLength(0);
  });

  it('keeps a toast whose duration is 0 or less until it is dismissed, and makes nine-character ids', async () => {
    let id = '';
    await act(async () => {
      id = service.showInfo('sticky', undefined, { duration: 0 });
      service.showInfo('negative', undefined, { duration: -5 });
    });
    expect(id).toMatch(/^[0-9a-z]{9}$/);
    await advance(60_000);
    expect(toasts()).toHaveLength(2);
    await act(async () => void service.dismissToast(id));
    expect(toasts().map((t) => t.text)).toEqual(['negative']);
    await act(async () => void service.dismissAll());
    expect(toasts()).toHaveLength(0);
  });

  it('builds API and recording error toasts from the failure', async () => {
    const conflict = new ApiError(
      { method: 'POST', url: '/api/chats/' },
      { url: 'u', ok: false, status: 409, statusText: 'Conflict', body: { detail: 'network' } },
      'Generic Error: status: 409; body: network',
    );
    await act(async () => {
      service.showApiError(conflict, 'saving share settings');
      service.showApiError(new TypeError('Failed to fetch'));
      service.showApiError('plain words');
      service.showRecordingError('Microphone permission denied');
    });
    expect(toasts().map((t) => t.text)).toEqual([
      'saving share settings Failed: Generic Error: status: 409; body: network',
      'Connection Error: Unable to connect to the server. Please check your internet connection.',
      'Server Error: plain words',
      'Permission Required: Please grant the necessary permissions to use recording features.',
    ]);
    expect(toasts().every((t) => t.type === 'error')).toBe(true);
    const retry = view.container.querySelector<HTMLButtonElement>('.toast-action');
    expect(retry?.textContent).toBe('Retry');
  });
});
