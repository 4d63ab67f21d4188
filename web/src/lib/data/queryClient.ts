/**
 * The page's data cache: one query client per page with the window-wide policy.
 *
 * - No refetch when the window regains focus (the current user opts back in), a refetch when the network
 *   comes back, no periodic refresh.
 * - Requests for one key within 2000 ms share one fetch: answers stay fresh for that long.
 * - A failed fetch is tried again up to 3 times, 5000 ms apart at first and doubling after each failure.
 *
 * Keys are API path texts ("/api/users/me") or lists whose first element names a collection
 * (["meetings", "recent-sidebar"]). Each key is held as the single element of the library's query key, so
 * a text key and a list key never collide and predicates see the key exactly as the page wrote it.
 */
import { QueryClient, type Query, type QueryKey } from '@tanstack/react-query';

/** A cache key: an API path text, or a list whose first element names a collection. */
export type ApiKey = string | readonly unknown[];

export const DEDUPE_INTERVAL_MS = 2000;
export const RETRY_COUNT = 3;
export const RETRY_BASE_INTERVAL_MS = 5000;
const RETRY_MAX_INTERVAL_MS = 60_000;

/** Wait after failure number `failureCount + 1`: 5000 ms, then 10000 ms, then 20000 ms (at most a minute). */
export function retryDelay(failureCount: number): number {
  return Math.min(RETRY_BASE_INTERVAL_MS * 2 ** Math.max(0, failureCount), RETRY_MAX_INTERVAL_MS);
}

export function toQueryKey(key: ApiKey): QueryKey {
  return [key];
}

/** The key as the page wrote it. */
export function apiKeyOf(query: Pick<Query, 'queryKey'>): ApiKey {
  return query.queryKey[0] as ApiKey;
}

export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: {
        refetchOnWindowFocus: false,
        refetchOnReconnect: true,
        refetchInterval: false,
        staleTime: DEDUPE_INTERVAL_MS,
        retry: RETRY_COUNT,
        retryDelay,
      },
    },
  });
}

let pageClient: QueryClient | null = null;

/** The page's one query client, made on first use. */
export function getQueryClient(): QueryClient {
  pageClient ??= createQueryClient();
  return pageClient;
}

/** Test support: the next `getQueryClient()` makes a fresh client. */
export function resetQueryClientForTests(): void {
  pageClient?.clear();
  pageClient = null;
}
