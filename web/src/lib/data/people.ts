/**
 * The organization's people (GET /api/users/), cached under "/api/users" and, for a search,
 * "/api/users?search={text}". After any change of a person every cached list is refreshed.
 */
import { apiClient } from '../api';
import type { OrganizationUser } from '../api/types';
import { invalidateApiData, keysStartingWith } from './cache';
import { useApiData, type ApiData } from './useApiData';

export const USERS_KEY = '/api/users';

export const usersKey = (search = '') => (search ? `${USERS_KEY}?search=${encodeURIComponent(search)}` : USERS_KEY);

export function useOrganizationUsers(search = '', { enabled = true }: { enabled?: boolean } = {}): ApiData<OrganizationUser[]> {
  return useApiData(usersKey(search), () => apiClient.users.usersList(search || undefined), { enabled });
}

export const refreshUsers = () => invalidateApiData(keysStartingWith(USERS_KEY));
