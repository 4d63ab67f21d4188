/**
 * `useApiPages`: a list read page by page under one cache key. The first page is fetched without a
 * cursor; each further page with the `cursor` of the previous page's `next`, and only when asked for
 * (`loadMore`). A list with no `next` has no further page. Invalidating the key fetches the pages again.
 */
import { useInfiniteQuery } from '@tanstack/react-query';
import type { Paginated } from '../api/types';
import { cursorFromNext } from '../api/paging';
import { toQueryKey, type ApiKey } from './queryClient';
import { runFetcher } from './useApiData';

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
}

export type PageFetcher<T> = (cursor: string | undefined, context: { signal: AbortSignal }) => Promise<Paginated<T>>;

export function useApiPages<T>(key: ApiKey, fetchPage: PageFetcher<T>): ApiPages<T> {
  const query = useInfiniteQuery({
    queryKey: toQueryKey(key),
    initialPageParam: undefined as string | undefined,
    queryFn: ({ pageParam, signal }) => runFetcher(key, ({ signal: s }) => fetchPage(pageParam, { signal: s }), signal),
    getNextPageParam: (last: Paginated<T>) => cursorFromNext(last.next) ?? undefined,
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
  };
}
