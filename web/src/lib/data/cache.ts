/**
 * Changing what the page's data cache holds: invalidation after a change, and the two ways of emptying it
 * when the sign-in state changes.
 */
import { hashKey, type QueryClient } from '@tanstack/react-query';
import { apiKeyOf, getQueryClient, toQueryKey, type ApiKey } from './queryClient';

/** Which keys to invalidate: one exact key, or a test over every key. */
export type KeyMatcher = ApiKey | ((key: ApiKey) => boolean);

function matches(matcher: KeyMatcher): (key: ApiKey) => boolean {
  if (typeof matcher === 'function') return matcher;
  const wanted = hashKey(toQueryKey(matcher));
  return (key) => hashKey(toQueryKey(key)) === wanted;
}

/** Marks the matching records stale and fetches again those a component shows. */
export function invalidateApiData(matcher: KeyMatcher, client: QueryClient = getQueryClient()): Promise<void> {
  const test = matches(matcher);
  return client.invalidateQueries({ predicate: (query) => test(apiKeyOf(query)) });
}

/** A test that holds for every text key beginning with `prefix` ("/api/meetings" and what lies below it). */
export function keysStartingWith(prefix: string): (key: ApiKey) => boolean {
  return (key) => typeof key === 'string' && key.startsWith(prefix);
}

/** Sets a cached record in place (an optimistic change); answers the previous value for a roll-back. */
export function setApiData<T>(key: ApiKey, update: T | ((previous: T | undefined) => T | undefined), client: QueryClient = getQueryClient()): T | undefined {
  const previous = client.getQueryData<T>(toQueryKey(key));
  client.setQueryData<T>(toQueryKey(key), update as T);
  return previous;
}

/** Empties every record and fetches again the ones a component shows (after a sign-in check succeeded). */
export async function dropAndRefetchAll(client: QueryClient = getQueryClient()): Promise<void> {
  await client.resetQueries();
}

/**
 * Empties every record without fetching anything again (sign-out, or a failed sign-in check): requests
 * under way are cancelled, and what components show goes back to "no data".
 */
export async function dropAllWithoutRefetch(client: QueryClient = getQueryClient()): Promise<void> {
  await client.cancelQueries();
  for (const query of client.getQueryCache().getAll()) query.reset();
}
