/** The open-loops filters: state chips kept in their display order, and what the list asks the service. */

export const LOOP_STATES = ['open', 'overdue', 'unconfirmed', 'fulfilled'] as const;
export type LoopState = (typeof LOOP_STATES)[number];
export const INITIAL_STATES: readonly LoopState[] = ['open', 'overdue', 'unconfirmed'];
export const LOOPS_PAGE_SIZE = 20;

/** The selection with `state` switched, in chip order. */
export function toggleState(selection: readonly LoopState[], state: LoopState): LoopState[] {
  const on = new Set(selection);
  if (!on.delete(state)) on.add(state);
  return LOOP_STATES.filter((s) => on.has(s));
}

/** Whether the user narrowed the list: a search text, or a selection other than the initial one. */
export function filtersActive(selection: readonly LoopState[], search: string): boolean {
  return search.trim() !== '' || selection.join(',') !== INITIAL_STATES.join(',');
}

export interface LoopsQuery {
  claimType: 'commitment';
  /** Comma-joined states; absent (any state) when no chip is selected. */
  state?: string;
  search?: string;
  pageSize: number;
}

export function loopsQuery(selection: readonly LoopState[], search: string): LoopsQuery {
  const text = search.trim();
  return {
    claimType: 'commitment',
    ...(selection.length ? { state: selection.join(',') } : {}),
    ...(text ? { search: text } : {}),
    pageSize: LOOPS_PAGE_SIZE,
  };
}

export const loopsKey = (query: LoopsQuery) => ['memory-claims', 'open-loops', query.state ?? '', query.search ?? ''] as const;
