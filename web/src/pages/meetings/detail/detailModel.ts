/**
 * The meeting page's rules that need no screen: its tabs and their address, who counts as the owner,
 * when the audio address is fetched again and how often the memory changes are polled.
 */
import type { Meeting, Teamspace } from '../../../lib/api/types';
import type { Speaker, TranscriptSegment } from '../../../components/meeting-content/transcriptModel';

export const TABS = ['summary', 'transcript', 'notes', 'agents'] as const;
export type DetailTab = (typeof TABS)[number];

/** The tab of the address; anything else is the summary. */
export function parseTab(value: string | null): DetailTab {
  return (TABS as readonly string[]).includes(value ?? '') ? (value as DetailTab) : 'summary';
}

/** The address after choosing a tab: "summary" drops `tab`, the others set it; `chat` always goes. */
export function tabSearch(search: string, tab: DetailTab): string {
  const params = new URLSearchParams(search);
  if (tab === 'summary') params.delete('tab');
  else params.set('tab', tab);
  params.delete('chat');
  const text = params.toString();
  return text ? `?${text}` : '';
}

export const STATUS_POLL_MS = 5000;
export const SUMMARY_POLL_MS = 5000;
export const AGENT_POLL_MS = 5000;

/** The meeting as the detail page reads it. */
export interface MeetingDetail extends Meeting {
  created_by?: string | null;
  duration_min?: number | null;
  owner?: { id?: string | number; email?: string | null } | null;
  general_access?: string;
  shared_teamspace?: Teamspace | null;
  summary?: string | null;
  summary_stale?: boolean;
  summary_template_id?: string | number | null;
  has_audio?: boolean;
  labels?: { id: string | number; name: string; color?: string }[];
  speakers?: Speaker[];
  transcript?: TranscriptSegment[];
}

export const isLive = (meeting: MeetingDetail) => meeting.meeting_status === 'pending' || meeting.meeting_status === 'processing';

/** The header's owner: the same e-mail, ignoring case. */
export function isOwnerByEmail(meeting: MeetingDetail, email: string | null | undefined): boolean {
  const owner = meeting.owner?.email;
  return typeof owner === 'string' && typeof email === 'string' && owner.toLowerCase() === email.toLowerCase();
}

/** The finalize button's and the agents tab's owner: the same id. */
export function isOwnerById(meeting: MeetingDetail, id: string | number | null | undefined): boolean {
  const owner = meeting.owner?.id;
  return owner !== undefined && owner !== null && id !== undefined && id !== null && String(owner) === String(id);
}

/** When the audio address is fetched again: 60 s before it expires, but not sooner than 30 s. */
export function audioRefreshDelayMs(expiresIn: unknown): number {
  const seconds = typeof expiresIn === 'number' && Number.isFinite(expiresIn) ? expiresIn : 0;
  return Math.max(30, seconds - 60) * 1000;
}

export const DIFF_FAST_POLL_MS = 4000;
export const DIFF_SLOW_POLL_MS = 30_000;
export const DIFF_FAST_POLLS = 30;

/** The memory-diff poll: none once ready; every 4 s, and every 30 s after 30 pending answers in a row. */
export function diffPollInterval(status: string | undefined, pendingInARow: number): number | false {
  if (status !== 'extraction_pending') return false;
  return pendingInARow >= DIFF_FAST_POLLS ? DIFF_SLOW_POLL_MS : DIFF_FAST_POLL_MS;
}

/** A title from the dialog: what to send, or why not. */
export function titleChange(input: string, current: string | null | undefined): { send: string } | 'empty' | 'unchanged' {
  const trimmed = input.trim();
  if (trimmed === '') return 'empty';
  if (trimmed === (current ?? '')) return 'unchanged';
  return { send: trimmed };
}

/** The cached-data test for "every meeting list" (keys whose first element is "meetings"). */
export const isMeetingListKey = (key: unknown) => Array.isArray(key) && key[0] === 'meetings';
