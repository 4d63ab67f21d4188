/**
 * `useApiData`: a cached fetch under a key. The fetcher runs after `configure()`, so every request goes
 * out with the current base address and token. A null key fetches nothing. Each failed try is written to
 * the console with its key and message. `callApi` is the same for changes made outside a query.
 */
import { useQuery, type UseQueryResult } from '@tanstack/react-query';
import { configure } from '../api/client';
import { toQueryKey, type ApiKey } from './queryClient';

export interface ApiDataOptions<T> {
  /** Refetch when the window regains focus (default false). */
  refetchOnWindowFocus?: boolean;
  /** Refetch when the network comes back (default true). */
  refetchOnReconnect?: boolean;
  /** Refresh every so many milliseconds while shown (default: never). */
  refreshInterval?: number | false | ((data: T | undefined) => number | false);
  /** Tries after the first failure (default 3), or false for none, or whether to try again after a failure. */
  retry?: number | false | ((failureCount: number, error: unknown) => boolean);
  /** Fetch only while true (default true); a null key never fetches. */
  enabled?: boolean;
  /** Runs after every successful fetch with its answer. */
  onSuccess?: (data: T) => void;
}

export interface ApiData<T> {
  data: T | undefined;
  error: unknown;
  /** No answer yet and a fetch is under way (the first load, or after the cache was emptied). */
  isLoading: boolean;
  /** A fetch is under way, also a refresh behind shown data. */
  isFetching: boolean;
  /** Fetch again now; resolves when the fetch has ended. */
  refetch: () => Promise<void>;
}

/** A fetcher is handed the abort signal of its fetch. */
export type Fetcher<T> = (context: { signal: AbortSignal }) => Promise<T>;

/** `Promise`-like answers of the API client that can be cancelled. */
interface Cancelable {
  cancel?: () => void;
}

export function describeKey(key: ApiKey): string {
  return typeof key === 'string' ? key : JSON.stringify(key);
}

/** Runs one operation of the API client with the client configured first. */
export async function callApi<T>(operation: () => PromiseLike<T>): Promise<T> {
  await configure();
  return operation();
}

export function runFetcher<T>(key: ApiKey, fetcher: Fetcher<T>, signal: AbortSignal, onSuccess?: (data: T) => void): Promise<T> {
  return (async () => {
    try {
      await configure();
      const pending = fetcher({ signal });
      const onAbort = () => (pending as Cancelable).cancel?.();
      signal.addEventListener('abort', onAbort, { once: true });
      try {
        const data = await pending;
        onSuccess?.(data);
        return data;
      } finally {
        signal.removeEventListener('abort', onAbort);
      }
    } catch (error) {
      if (!signal.aborted) {
        console.error(`[useApiData] ${describeKey(key)} failed:`, error instanceof Error ? error.message : error);
      }
      throw error;
    }
  })();
}

export function useApiData<T>(key: ApiKey | null, fetcher: Fetcher<T>, options: ApiDataOptions<T> = {}): ApiData<T> {
  const { refetchOnWindowFocus = false, refetchOnReconnect = true, refreshInterval, retry, enabled = true, onSuccess } = options;
  const result: UseQueryResult<T> = useQuery<T>({
    queryKey: toQueryKey(key ?? ['__no-key__']),
    queryFn: ({ signal }) => runFetcher(key as ApiKey, fetcher, signal, onSuccess),
    enabled: key !== null && enabled,
    refetchOnWindowFocus,
    refetchOnReconnect,
    ...(refreshInterval === undefined
      ? {}
      : {
          refetchInterval:
            typeof refreshInterval === 'function' ? (query) => refreshInterval(query.state.data) : refreshInterval,
        }),
    ...(retry === undefined ? {} : { retry }),
  });
  return {
    data: result.data,
    error: result.error ?? undefined,
    isLoading: result.isLoading,
    isFetching: result.isFetching,
    refetch: async () => {
      await result.refetch();
    },
  };
}
