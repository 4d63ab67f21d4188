/**
 * The current user and their organization, cached under the keys every page shares.
 *
 * `useCurrentUser` refetches when the window regains focus and tries once more after a failure; every
 * successful load identifies the user to error reporting (inside the shell also natively) and analytics.
 */
import { apiClient } from '../api';
import type { CurrentUser, FeatureFlags, Organization, OrganizationSettings } from '../api/types';
import { identifyUser, setUserProfile } from '../analytics';
import { setErrorReportingUser } from '../errorReporting';
import { useApiData, type ApiData } from './useApiData';

export const CURRENT_USER_KEY = '/api/users/me';

export const organizationKey = (id: string) => `/api/organizations/${id}`;
export const organizationSettingsKey = (id: string) => `/api/organizations/${id}/settings`;

/** Tells error reporting and analytics who is signed in. */
export function identifyCurrentUser(user: CurrentUser): void {
  setErrorReportingUser({ id: user.id, email: user.email, username: user.name });
  identifyUser(String(user.id));
  setUserProfile({ $email: user.email, $name: user.name });
}

export function useCurrentUser(): ApiData<CurrentUser> {
  return useApiData(CURRENT_USER_KEY, () => apiClient.users.usersMeRetrieve(), {
    refetchOnWindowFocus: true,
    retry: 1,
    onSuccess: identifyCurrentUser,
  });
}

/** The user's organization; nothing is fetched while the user has no `organization_id`. */
export function useCurrentOrganization(): ApiData<Organization> {
  const { data: user } = useCurrentUser();
  const id = user?.organization_id ?? null;
  return useApiData(id ? organizationKey(id) : null, () => apiClient.organizations.organizationsRetrieve(id!));
}

/** The organization's settings, refreshed on focus and tried once more after a failure. */
export function useOrganizationSettings(): ApiData<OrganizationSettings> {
  const { data: user } = useCurrentUser();
  const id = user?.organization_id ?? null;
  return useApiData(
    id ? organizationSettingsKey(id) : null,
    () => apiClient.organizations.organizationsSettingsRetrieve(id!),
    { refetchOnWindowFocus: true, retry: 1 },
  );
}

/** A feature flag of the user: an absent object counts as empty and an absent flag as off. */
export function featureFlag(user: Pick<CurrentUser, 'feature_flags'> | undefined | null, flag: keyof FeatureFlags): boolean {
  return user?.feature_flags?.[flag] === true;
}

/** Whether the user's organization has teamspaces on (absent counts as false). */
export function teamspacesEnabled(settings: OrganizationSettings | undefined): boolean {
  return settings?.teamspaces_enabled === true;
}
