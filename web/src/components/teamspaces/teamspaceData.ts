/**
 * Teamspace reads and the cache keys a teamspace change refreshes: the teamspace, its members and the
 * list (a deletion refreshes the list).
 */
import { apiClient } from '../../lib/api';
import type { Teamspace, TeamspaceMember } from '../../lib/api/types';
import { invalidateApiData, useApiData } from '../../lib/data';

export const TEAMSPACES_KEY = '/api/teamspaces';
export const teamspaceKey = (id: string) => `${TEAMSPACES_KEY}/${id}`;
export const teamspaceMembersKey = (id: string) => `${TEAMSPACES_KEY}/${id}/members`;
export const teamspaceHref = (id: string) => `/teamspaces/detail?id=${encodeURIComponent(id)}`;

export function useTeamspaces() {
  return useApiData<Teamspace[]>(TEAMSPACES_KEY, () => apiClient.teamspaces.teamspacesList());
}

export function useTeamspace(id: string | null) {
  return useApiData<Teamspace>(id ? teamspaceKey(id) : null, () => apiClient.teamspaces.teamspacesRetrieve(id!), {
    retry: (failures, error) => failures < 1 && !isMissing(error),
  });
}

/** The members, fetched only while `enabled` (menus load them when first asked). */
export function useTeamspaceMembers(id: string | null, enabled = true) {
  return useApiData<TeamspaceMember[]>(id ? teamspaceMembersKey(id) : null, () => apiClient.teamspaces.teamspacesMembersList(id!), {
    enabled,
  });
}

/** A 404 or 403 answer: the teamspace is gone or not the viewer's. */
export function isMissing(error: unknown): boolean {
  const status = (error as { status?: unknown } | null)?.status;
  return status === 404 || status === 403;
}

export async function refreshTeamspace(id: string): Promise<void> {
  await Promise.all([
    invalidateApiData(teamspaceKey(id)),
    invalidateApiData(teamspaceMembersKey(id)),
    invalidateApiData(TEAMSPACES_KEY),
  ]);
}

export const refreshTeamspaceList = () => invalidateApiData(TEAMSPACES_KEY);
