import { act } from 'react';
import type { Root as ReactRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetBridgeForTests } from '../bridge';
import { mountRoot } from './mount';
import { navigate } from './router';
import { TEST_ERROR_MESSAGE } from './RootErrorBoundary';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLDivElement;
let root: ReactRoot | undefined;

/** Waits (inside act) until `done` holds, giving lazily loaded page modules time to arrive. */
async function until(done: () => boolean): Promise<void> {
  for (let i = 0; i < 200 && !done(); i++) {
    await act(() => new Promise<void>((resolve) => setTimeout(resolve, 10)));
  }
  expect(done()).toBe(true);
}

const loaded = () => container.querySelector('.pexalo-spinner') === null;

async function mountAt(url: string): Promise<void> {
  window.history.replaceState(null, '', url);
  await act(async () => {
    root = mountRoot(container);
  });
  await until(loaded);
}

const heading = () => container.querySelector('main h1')?.textContent;

beforeEach(() => {
  resetBridgeForTests();
  container = document.createElement('div');
  container.id = 'root';
  document.body.appendChild(container);
});

afterEach(async () => {
  await act(async () => root?.unmount());
  root = undefined;
  container.remove();
  delete window.__PEXALO__;
  delete window.webkit;
  document.documentElement.removeAttribute('data-window');
  document.documentElement.removeAttribute('data-desktop');
  vi.restoreAllMocks();
});

describe('Root', () => {
  it('draws the placeholder of the route and sets the title and document attributes', async () => {
    await mountAt('/settings/');
    expect(container.querySelector('main h1')?.textContent).toBe('/settings');
    expect(document.title).toBe('Pexalo');
    expect(document.documentElement.lang).toBe('en');
    expect(document.documentElement.dataset.window).toBe('browser');
    expect(document.documentElement.hasAttribute('data-desktop')).toBe(false);
  });

  it.each([
    ['/overlay', 'overlay', 'data-overlay-window'],
    ['/notification/index.html', 'notification', 'data-notification-window'],
    ['/ask-pexalo-panel', 'ask-pexalo-panel', 'data-ask-pexalo-panel'],
  ])('marks the root element of %s in window %s with %s', async (url, label, attribute) => {
    window.__PEXALO__ = { label, transport: 'webkit' };
    await mountAt(url);
    expect(container.querySelector(`[${attribute}]`)).not.toBeNull();
    expect(document.documentElement.dataset.window).toBe(label);
    expect(document.documentElement.hasAttribute('data-desktop')).toBe(true);
  });

  it('shows the not-found page for an unknown path', async () => {
    await mountAt('/made/up/path');
    expect(container.querySelector('.not-found-page h1')?.textContent).toBe('404');
    expect(document.title).toBe('404: This page could not be found.');
  });

  it('moves between routes without reloading', async () => {
    await mountAt('/');
    expect(container.querySelector('main h1')?.textContent).toBe('/');
    await act(async () => navigate('/memory?tab=graph'));
    await until(() => heading() === '/memory');
    expect(window.location.search).toBe('?tab=graph');
    expect(document.title).toBe('Memory');
    await act(async () => {
      window.history.back();
      await new Promise((r) => window.addEventListener('popstate', r, { once: true }));
    });
    await until(() => heading() === '/');
  });

  it('shows the root error panel for pexalo-test-error=render and logs it natively', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const post = vi.fn(() => Promise.resolve({ ok: true, value: null }));
    window.__PEXALO__ = { label: 'main', transport: 'webkit' };
    window.webkit = { messageHandlers: { pexalo: { postMessage: post } } };
    window.history.replaceState(null, '', '/?pexalo-test-error=render');
    await act(async () => {
      root = mountRoot(container);
    });
    expect(container.querySelector('[role="alert"]')?.textContent).toContain('Something went wrong');
    expect(container.querySelector('button')?.textContent).toBe('Reload');
    expect(post).toHaveBeenCalledWith({
      cmd: 'log_from_webview',
      args: { level: 'error', message: `RootErrorBoundary caught: Error: ${TEST_ERROR_MESSAGE}` },
    });
  });
});
