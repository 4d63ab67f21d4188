/**
 * `useApiPages`: a list read page by page under one cache key. The first page is fetched without a
 * cursor; each further page with the `cursor` of the previous page's `next`, and only when asked for
 * (`loadMore`). A list with no `next` has no further page. Invalidating the key fetches the pages again.
 * A null key fetches nothing. `updatePagedItems` changes rows in place (an optimistic change) and answers
 * the previous pages.
 */
import { useInfiniteQuery, type InfiniteData, type QueryClient } from '@tanstack/react-query';
import type { Paginated } from '../api/types';
import { cursorFromNext } from '../api/paging';
import { getQueryClient, toQueryKey, type ApiKey } from './queryClient';
import { runFetcher } from './useApiData';

export interface ApiPagesOptions {
  /** Tries after the first failure of a page (default: the cache's policy), or false for none. */
  retry?: number | false;
  refetchOnWindowFocus?: boolean;
  enabled?: boolean;
}

export interface ApiPages<T> {
  /** The rows of every page loaded so far, in order. */
  rows: T[];
  error: unknown;
  isLoading: boolean;
  /** A further page is being loaded. */
  isLoadingMore: boolean;
  hasMore: boolean;
  /** Loads the next page unless one is loading or there is none. */
  loadMore: () => void;
  /** Loads the list again from its first page. */
  refetch: () => Promise<void>;
}

export type PageFetcher<T> = (cursor: string | undefined, context: { signal: AbortSignal }) => Promise<Paginated<T>>;

type Pages<T> = InfiniteData<Paginated<T>, string | undefined>;

export function useApiPages<T>(key: ApiKey | null, fetchPage: PageFetcher<T>, options: ApiPagesOptions = {}): ApiPages<T> {
  const { retry, refetchOnWindowFocus = false, enabled = true } = options;
  const query = useInfiniteQuery({
    queryKey: toQueryKey(key ?? ['__no-key__']),
    initialPageParam: undefined as string | undefined,
    queryFn: ({ pageParam, signal }) => runFetcher(key as ApiKey, ({ signal: s }) => fetchPage(pageParam, { signal: s }), signal),
    getNextPageParam: (last: Paginated<T>) => cursorFromNext(last.next) ?? undefined,
    enabled: key !== null && enabled,
    refetchOnWindowFocus,
    ...(retry === undefined ? {} : { retry }),
  });
  const { hasNextPage, isFetchingNextPage, fetchNextPage } = query;
  return {
    rows: query.data?.pages.flatMap((page) => page.results) ?? [],
    error: query.error ?? undefined,
    isLoading: query.isLoading,
    isLoadingMore: isFetchingNextPage,
    hasMore: hasNextPage,
    loadMore: () => {
      if (hasNextPage && !isFetchingNextPage) void fetchNextPage();
    },
    refetch: async () => {
      await query.refetch();
    },
  };
}

/** Replaces each cached row of the list under `key` by `update(row)`; answers the pages before. */
export function updatePagedItems<T>(key: ApiKey, update: (item: T) => T, client: QueryClient = getQueryClient()): Pages<T> | undefined {
  const previous = client.getQueryData<Pages<T>>(toQueryKey(key));
  if (previous) {
    client.setQueryData<Pages<T>>(toQueryKey(key), {
      ...previous,
      pages: previous.pages.map((page) => ({ ...page, results: page.results.map(update) })),
    });
  }
  return previous;
}
