/**
 * Optimistic user messages of a chat view: shown after the service's messages until the service holds
 * the same text from the user within a minute of it.
 */
import type { ChatAttachment } from '../api';

export const OPTIMISTIC_MATCH_MS = 60_000;

export interface OptimisticMessage {
  id: string;
  role: 'user';
  content: string;
  created_at: string;
  attachments?: ChatAttachment[];
}

export function optimisticMessage(content: string, attachments: ChatAttachment[] | undefined, now = Date.now()): OptimisticMessage {
  return {
    id: `temp-${now}`,
    role: 'user',
    content,
    created_at: new Date(now).toISOString(),
    ...(attachments && attachments.length > 0 ? { attachments } : {}),
  };
}

interface Stored {
  role: string;
  content: string;
  created_at: string;
}

/** True when the service holds this optimistic message: a user message of the same text less than 60 s apart. */
export function isConfirmed(optimistic: OptimisticMessage, stored: readonly Stored[]): boolean {
  const at = Date.parse(optimistic.created_at);
  return stored.some(
    (m) => m.role === 'user' && m.content === optimistic.content && Math.abs(Date.parse(m.created_at) - at) < OPTIMISTIC_MATCH_MS,
  );
}

/**
 * The messages to show: the stored ones, then the optimistic ones the service does not hold yet.
 * `allConfirmed` tells the owner that its optimistic list can be emptied.
 */
export function mergeOptimistic<M extends Stored>(
  stored: readonly M[],
  optimistic: readonly OptimisticMessage[],
): { messages: (M | OptimisticMessage)[]; allConfirmed: boolean } {
  const pending = optimistic.filter((o) => !isConfirmed(o, stored));
  return { messages: [...stored, ...pending], allConfirmed: optimistic.length > 0 && pending.length === 0 };
}
