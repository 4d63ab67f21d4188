import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetClientStateForTests } from '../../lib/api/client';
import type { Claim, MemoryGraph } from '../../lib/api/types';
import { installFakeApi, type FakeAnswer } from '../../lib/testing/api';
import { render, resetDataForTests, until, type Rendered } from '../../lib/testing/render';
import { AppWithToasts } from '../../root/toasts';
import { pointerCardPosition, viewGraph } from './graphModel';
import MemoryPage from './index';
import { filtersActive, loopsQuery, toggleState, type LoopState } from './openLoopsModel';

let view: Rendered | undefined;

beforeEach(() => {
  resetDataForTests();
  resetClientStateForTests();
  window.localStorage.clear();
  window.localStorage.setItem('pexalo_auth_token', 'tok');
  window.history.replaceState(null, '', '/memory');
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(async () => {
  await view?.unmount();
  view = undefined;
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const GRAPH: MemoryGraph = {
  nodes: [
    { id: 'p1', name: 'Grace', node_type: 'person' },
    { id: 'c1', name: 'Northwind', node_type: 'company' },
    { id: 'j1', name: 'Atlas', node_type: 'project' },
    { id: 't1', name: 'Pricing', node_type: 'topic' },
  ],
  edges: [
    { source: 'p1', target: 'c1' },
    { source: 'p1', target: 'j1' },
    { source: 'c1', target: 'j1' },
    { source: 't1', target: 'c1' },
  ],
  truncated: false,
};

const claim = (id: string, state: string, extra: Partial<Claim> = {}): Claim => ({
  id,
  proposition: `Commitment ${id}`,
  state,
  created_at: '2026-01-10T12:00:00Z',
  due_at: null,
  source_meeting: { id: 'm1', title: 'Weekly sync' },
  referent_nodes: [{ id: 'p1', name: 'Grace', node_type: 'person' }],
  state_changed_manually: false,
  ...extra,
});

function api(flags: Record<string, boolean>, extra: Record<string, FakeAnswer> = {}) {
  return installFakeApi({
    'GET /api/users/me/': { id: 'u1', email: 'a@example.com', name: 'A', organization_id: 'o1', feature_flags: flags },
    'GET /api/organizations/o1/settings/': { teamspaces_enabled: false },
    'GET /api/memory/graph/': GRAPH,
    'GET /api/memory/claims/': { results: [claim('k1', 'open'), claim('k2', 'overdue')], next: null },
    ...extra,
  });
}

const mount = async () => {
  view = await render(
    <AppWithToasts>
      <MemoryPage />
    </AppWithToasts>,
  );
};
const $ = (selector: string) => document.querySelector(selector);
const $$ = (selector: string) => [...document.querySelectorAll(selector)];

describe('the graph model', () => {
  it('counts degrees over the whole graph, then drops hidden types with the edges that lose an end', () => {
    const all = viewGraph(GRAPH, new Set());
    expect(all.nodes.map((n) => [n.id, n.degree, n.size, n.colour])).toEqual([
      ['p1', 2, 5, '#3b82f6'],
      ['c1', 3, 7, '#10b981'],
      ['j1', 2, 5, '#f59e0b'],
      ['t1', 1, 3, '#8b5cf6'],
    ]);
    const noCompanies = viewGraph(GRAPH, new Set(['company']));
    expect(noCompanies.nodes.map((n) => [n.id, n.degree])).toEqual([
      ['p1', 2],
      ['j1', 2],
      ['t1', 1],
    ]);
    expect(noCompanies.edges).toEqual([{ source: 'p1', target: 'j1' }]);
    expect(viewGraph(GRAPH, new Set(['person', 'company', 'project', 'topic']))).toEqual({ nodes: [], edges: [] });
  });

  it.each([
    ['below the pointer', { x: 100, y: 100 }, 120, { left: 100, top: 104 }],
    ['above the pointer when it would come within 8 px of the bottom', { x: 100, y: 700 }, 120, { left: 100, top: 576 }],
    ['never higher than 8 px from the top', { x: 100, y: 60 }, 760, { left: 100, top: 8 }],
    ['its left edge at most the window width − 296 px', { x: 950, y: 100 }, 120, { left: 704, top: 104 }],
  ])('places the pointer card %s', (_name, pointer, height, expected) => {
    expect(pointerCardPosition(pointer, height, { width: 1000, height: 800 })).toEqual(expected);
  });
});

describe('the open-loops filters', () => {
  it.each<[string, LoopState[], LoopState, LoopState[]]>([
    ['a chip switched on goes to its place', ['open', 'fulfilled'], 'overdue', ['open', 'overdue', 'fulfilled']],
    ['a chip switched off leaves', ['open', 'overdue', 'unconfirmed'], 'overdue', ['open', 'unconfirmed']],
    ['the last chip off leaves none', ['fulfilled'], 'fulfilled', []],
  ])('%s', (_name, before, state, after) => {
    expect(toggleState(before, state)).toEqual(after);
  });

  it.each<[string, LoopState[], string, boolean, string | undefined]>([
    ['the initial selection', ['open', 'overdue', 'unconfirmed'], '', false, 'open,overdue,unconfirmed'],
    ['a search text', ['open', 'overdue', 'unconfirmed'], ' plan ', true, 'open,overdue,unconfirmed'],
    ['another selection', ['fulfilled'], '', true, 'fulfilled'],
    ['no chip: any state', [], '', true, undefined],
  ])('%s', (_name, selection, search, active, state) => {
    expect(filtersActive(selection, search)).toBe(active);
    expect(loopsQuery(selection, search).state).toBe(state);
  });
});

describe('the memory page', () => {
  it.each([
    ['both flags', { graph_view: true, open_loops: true }, ['graph', 'open-loops']],
    ['only open loops', { open_loops: true }, ['open-loops']],
    ['only the graph', { graph_view: true }, ['graph']],
  ])('%s', async (_name, flags, sections) => {
    const fake = api(flags);
    await mount();
    await until(() => $('[data-memory-page]') !== null);
    expect($$('[data-memory-section]').map((s) => s.getAttribute('data-memory-section'))).toEqual(sections);
    expect(fake.count('/api/memory/graph/')).toBe(sections.includes('graph') ? 1 : 0);
  });

  it('sends a user with neither flag to "/" without the query', async () => {
    window.history.replaceState(null, '', '/memory?tab=x');
    api({ entity_pages: true });
    await mount();
    await until(() => window.location.pathname === '/');
    expect(window.location.search).toBe('');
  });

  it('lists commitments of any state when every chip is off', async () => {
    const fake = api({ open_loops: true });
    await mount();
    await until(() => $$('[data-claim-id]').length === 2);
    const claims = () => fake.requests.filter((r) => r.path === '/api/memory/claims/');
    expect(claims()[0]!.query.get('state')).toBe('open,overdue,unconfirmed');
    expect(claims()[0]!.query.get('claim_type')).toBe('commitment');
    for (const state of ['open', 'overdue', 'unconfirmed']) {
      await act(async () => ($(`[data-state-chip="${state}"]`) as HTMLButtonElement).click());
    }
    await until(() => claims().length === 4);
    expect(claims()[3]!.query.has('state')).toBe(false);
  });

  it('shows "mark done" at once and undoes it with a toast when the request cannot be sent', async () => {
    let fail: () => void = () => {};
    const fake = api(
      { open_loops: true },
      {
        'PATCH /api/memory/claims/k1/transition/': () =>
          new Promise((_resolve, reject) => {
            fail = () => reject(new TypeError('Failed to fetch'));
          }),
      },
    );
    await mount();
    await until(() => $$('[data-claim-id]').length === 2);
    await act(async () => ($('[data-claim-id="k1"] [data-claim-action]') as HTMLButtonElement).click());
    const row = () => $('[data-claim-id="k1"]')!;
    await until(() => fake.count('/api/memory/claims/k1/transition/') === 1);
    expect(row().getAttribute('data-claim-row-state')).toBe('fulfilled');
    expect(row().querySelector('[data-claim-action]')!.textContent).toBe('Reopen');
    expect((row().querySelector('[data-claim-action]') as HTMLButtonElement).disabled).toBe(true);
    expect(fake.requests.find((r) => r.method === 'PATCH')!.body).toEqual({ state: 'fulfilled' });

    await act(async () => fail());
    await until(() => $('[data-toast-type="error"]') !== null);
    expect($('[data-toast-type="error"]')!.textContent).toContain("Couldn't update the commitment.");
    expect(row().getAttribute('data-claim-row-state')).toBe('open');
    await until(() => fake.count('/api/memory/claims/') === 2);
  });

  it('keeps the answered claim after a successful change', async () => {
    api(
      { open_loops: true },
      { 'PATCH /api/memory/claims/k2/transition/': claim('k2', 'fulfilled', { state_changed_manually: true, proposition: 'Done as answered' }) },
    );
    await mount();
    await until(() => $$('[data-claim-id]').length === 2);
    await act(async () => ($('[data-claim-id="k2"] [data-claim-action]') as HTMLButtonElement).click());
    await until(() => $('[data-claim-id="k2"] .claim-proposition')?.textContent === 'Done as answered');
    expect($('[data-toast-type="error"]')).toBeNull();
  });

  it('hides a type with its edges and keeps the section when every type is hidden', async () => {
    api({ graph_view: true });
    await mount();
    await until(() => $$('[data-graph-entity]').length === 4);
    for (const type of ['person', 'company', 'project', 'topic']) {
      await act(async () => ($(`[data-type-chip="${type}"]`) as HTMLButtonElement).click());
    }
    expect($$('[data-graph-entity]')).toHaveLength(0);
    expect($('[data-memory-section="graph"]')).not.toBeNull();
    expect($('[data-graph-state]')).toBeNull();
  });
});
