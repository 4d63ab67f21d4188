/**
 * Test support: mounts a tree with the page's providers (catalog, data cache, toasts as asked) into a
 * detached container, inside `act`, and waits on conditions instead of fixed sleeps.
 */
import { act, type ReactNode } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { expect } from 'vitest';
import en from '../i18n/catalogs/en';
import { LocaleContextForTests } from '../../root/LocaleProvider';
import { DataProvider } from '../data/DataProvider';
import { resetQueryClientForTests } from '../data/queryClient';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export interface Rendered {
  container: HTMLDivElement;
  rerender: (ui: ReactNode) => Promise<void>;
  unmount: () => Promise<void>;
}

/** The English catalog and a fixed "now" without loading anything. */
export function WithCatalog({ children }: { children: ReactNode }) {
  return (
    <LocaleContextForTests.Provider
      value={{ locale: 'en', messages: en, timeZone: 'UTC', now: new Date('2026-01-15T12:00:00Z') }}
    >
      {children}
    </LocaleContextForTests.Provider>
  );
}

export async function render(ui: ReactNode, { data = true }: { data?: boolean } = {}): Promise<Rendered> {
  const container = document.createElement('div');
  document.body.appendChild(container);
  let root: Root | undefined;
  const wrap = (node: ReactNode) => <WithCatalog>{data ? <DataProvider>{node}</DataProvider> : node}</WithCatalog>;
  await act(async () => {
    root = createRoot(container);
    root.render(wrap(ui));
  });
  return {
    container,
    rerender: async (next) => {
      await act(async () => root!.render(wrap(next)));
    },
    unmount: async () => {
      await act(async () => root!.unmount());
      container.remove();
    },
  };
}

/** A fresh data cache for the next test. */
export function resetDataForTests(): void {
  resetQueryClientForTests();
}

/**
 * Waits (inside act, on real timers) until `done` holds, at most 25 s: the bound only ends a hang, and a
 * page's first mount loads its modules on demand, which took over 15 s on a loaded machine.
 */
export async function until(done: () => boolean, what = 'condition'): Promise<void> {
  const deadline = performance.now() + 25_000;
  while (!done() && performance.now() < deadline) {
    await act(() => new Promise<void>((resolve) => setTimeout(resolve, 10)));
  }
  expect(done(), what).toBe(true);
}

/** Lets pending promises and effects settle (inside act), also on fake timers. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 5; i++) await act(async () => {});
}
