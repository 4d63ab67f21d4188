/** The pages' data layer: cached queries with keys, invalidation, one retry policy. */
export {
  DEDUPE_INTERVAL_MS,
  RETRY_BASE_INTERVAL_MS,
  RETRY_COUNT,
  createQueryClient,
  getQueryClient,
  retryDelay,
  type ApiKey,
} from './queryClient';
export {
  dropAllWithoutRefetch,
  dropAndRefetchAll,
  invalidateApiData,
  keysStartingWith,
  setApiData,
  type KeyMatcher,
} from './cache';
export { updatePagedItems, useApiPages, type ApiPages, type ApiPagesOptions, type PageFetcher } from './useApiPages';
export { callApi, describeKey, useApiData, type ApiData, type ApiDataOptions, type Fetcher } from './useApiData';
export {
  CURRENT_USER_KEY,
  featureFlag,
  identifyCurrentUser,
  organizationKey,
  organizationSettingsKey,
  teamspacesEnabled,
  useCurrentOrganization,
  useCurrentUser,
  useOrganizationSettings,
} from './user';
export { DataProvider } from './DataProvider';
export { USERS_KEY, refreshUsers, useOrganizationUsers, usersKey } from './people';
