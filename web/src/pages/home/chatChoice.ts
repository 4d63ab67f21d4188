/**
 * Which chat the home page's chat column resumes: the most recently updated chat that belongs to
 * neither an agent nor a meeting, when it is still running or was updated within the last 30 minutes,
 * and the user did not leave it with "New chat".
 */
import { dismissalKey } from '../../root/layout/dismissal';

export const RESUME_WINDOW_MINUTES = 30;
export const SKIPPED_CHAT_KEY = dismissalKey('dashboardAskPexaloSkippedChat');
export const HOME_CHAT_KEY = 'dashboard';

export interface HomeChatListItem {
  id: string;
  updated_at?: string | null;
  status?: string | null;
  agent_id?: string | null;
  agent?: unknown;
  meeting_id?: string | null;
  meeting?: unknown;
}

const has = (value: unknown) => value !== undefined && value !== null && value !== '';

export function chooseHomeChat(chats: readonly HomeChatListItem[] | undefined, skippedId: string | null, now: number): string | null {
  const own = (chats ?? []).filter((c) => !has(c.agent_id) && !has(c.agent) && !has(c.meeting_id) && !has(c.meeting));
  let latest: HomeChatListItem | null = null;
  let latestAt = Number.NEGATIVE_INFINITY;
  for (const chat of own) {
    const at = Date.parse(chat.updated_at ?? '');
    const when = Number.isNaN(at) ? Number.NEGATIVE_INFINITY : at;
    if (latest === null || when > latestAt) {
      latest = chat;
      latestAt = when;
    }
  }
  if (!latest || latest.id === skippedId) return null;
  if (latest.status === 'processing') return latest.id;
  return now - latestAt <= RESUME_WINDOW_MINUTES * 60_000 ? latest.id : null;
}

export function readSkippedChat(): string | null {
  try {
    return window.localStorage.getItem(SKIPPED_CHAT_KEY);
  } catch {
    return null;
  }
}

export function writeSkippedChat(id: string | null): void {
  try {
    if (id) window.localStorage.setItem(SKIPPED_CHAT_KEY, id);
    else window.localStorage.removeItem(SKIPPED_CHAT_KEY);
  } catch (error) {
    console.error('Failed to store the skipped chat:', error);
  }
}
