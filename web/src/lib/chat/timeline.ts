/** The timeline of a chat: messages and actions merged by `created_at`, oldest first. */
import type { ChatAction } from '../api';

export type TimelineEntry<M> = { kind: 'message'; item: M } | { kind: 'action'; item: ChatAction };

const time = (value: string): number => {
  const t = Date.parse(value);
  return Number.isNaN(t) ? 0 : t;
};

export function mergeTimeline<M extends { created_at: string }>(messages: readonly M[], actions: readonly ChatAction[]): TimelineEntry<M>[] {
  const entries: TimelineEntry<M>[] = [
    ...messages.map((item) => ({ kind: 'message' as const, item })),
    ...actions.map((item) => ({ kind: 'action' as const, item })),
  ];
  // Array.prototype.sort is stable: entries of the same time keep messages before actions, each in order.
  return entries.sort((a, b) => time(a.item.created_at) - time(b.item.created_at));
}
