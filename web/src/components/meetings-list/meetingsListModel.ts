/**
 * What the meeting list decides without drawing: its cache keys, the optimistic access change, and the
 * refresh of every cached meeting list.
 */
import type { InfiniteData } from '@tanstack/react-query';
import type { Meeting, Paginated, Teamspace } from '../../lib/api/types';
import { invalidateApiData, type ApiKey } from '../../lib/data';
import type { GeneralAccess, GeneralAccessChange } from '../meeting-access/MeetingGeneralAccessDropdown';

export const MEETINGS_PAGE_SIZE = 20;
export const STATUS_POLL_MS = 5000;

export interface MeetingRow extends Meeting {
  duration_min?: number | null;
  labels?: Array<{ id: string | number; name: string; color?: string | null }>;
  owner?: { email?: string | null } | null;
  general_access?: GeneralAccess;
  shared_teamspace?: Teamspace | null;
  is_shared_with_me?: boolean;
}

export interface MeetingsQuery {
  teamspaceId?: string | null;
  search: string;
  labels: Array<string | number>;
}

/** Every meeting list of the page is cached under a key whose first element is "meetings". */
export function meetingsListKey({ teamspaceId = null, search, labels }: MeetingsQuery): ApiKey {
  return ['meetings', 'list', { teamspace: teamspaceId, search, labels: [...labels] }];
}

export function isMeetingListKey(key: ApiKey): boolean {
  return Array.isArray(key) && key[0] === 'meetings';
}

/** Fetches every cached meeting list again (the sidebar's too). */
export function refreshMeetingLists(): Promise<void> {
  return invalidateApiData(isMeetingListKey);
}

/** Whether the row belongs to the signed-in user (e-mails compared without case). */
export function isOwnMeeting(row: MeetingRow, email: string | null | undefined): boolean {
  const owner = row.owner?.email;
  return Boolean(email && owner && owner.toLowerCase() === email.toLowerCase());
}

export function needsStatusPolling(row: MeetingRow): boolean {
  return row.meeting_status === 'pending' || row.meeting_status === 'processing';
}

/**
 * The list after a row's access changed: a teamspace's list loses the row unless it is now shared with
 * that same teamspace; any other list shows the row with its new access.
 */
export function withAccessChange(
  pages: InfiniteData<Paginated<MeetingRow>> | undefined,
  id: string,
  change: GeneralAccessChange,
  listTeamspaceId: string | null | undefined,
): InfiniteData<Paginated<MeetingRow>> | undefined {
  if (!pages) return pages;
  const leavesList =
    Boolean(listTeamspaceId) && !(change.generalAccess === 'teamspace' && change.teamspaceId === listTeamspaceId);
  return {
    ...pages,
    pages: pages.pages.map((page) => ({
      ...page,
      results: leavesList
        ? page.results.filter((row) => row.id !== id)
        : page.results.map((row) =>
            row.id === id
              ? { ...row, general_access: change.generalAccess, shared_teamspace: change.generalAccess === 'teamspace' ? change.teamspace : null }
              : row,
          ),
    })),
  };
}
