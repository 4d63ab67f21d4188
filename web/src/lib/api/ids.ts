/**
 * Identifiers in addresses. Pages choose records by the query parameter `id`; every identifier that goes
 * into a request path is checked here and percent-encoded as one path segment, so a value taken from the
 * address can never reach another path of the service.
 */
import { InvalidIdError } from './errors';

// "/" and "\" would split the segment, "?" and "#" would end the path, control characters have no place
// in an identifier.
const FORBIDDEN = /[/\\?#\u0000-\u001f\u007f]/;

/** Why `value` cannot be an identifier in a path, or null when it can. */
export function idProblem(value: unknown): string | null {
  if (typeof value === 'number') {
    return Number.isFinite(value) ? null : 'not a finite number';
  }
  if (typeof value !== 'string') return `expected a text, found ${value === null ? 'null' : typeof value}`;
  if (value === '') return 'empty';
  if (value === '.' || value === '..') return `"${value}" is not an identifier`;
  const bad = FORBIDDEN.exec(value);
  if (bad) return `contains ${JSON.stringify(bad[0])}`;
  return null;
}

export function isValidId(value: unknown): value is string | number {
  return idProblem(value) === null;
}

/**
 * One path segment for the value of path parameter `parameter`: validated, then component-encoded
 * (a blank becomes "%20", "%" becomes "%25"). Throws `InvalidIdError` for a value that cannot be one.
 */
export function encodeIdSegment(parameter: string, value: unknown): string {
  const problem = idProblem(value);
  if (problem !== null) throw new InvalidIdError(parameter, problem);
  return encodeURIComponent(String(value));
}

/**
 * The identifier in the query parameter `name` (default "id") of a page address or query text, or null
 * when it is absent or not a valid identifier.
 */
export function readIdParam(search: string | URLSearchParams, name = 'id'): string | null {
  const params = typeof search === 'string' ? new URLSearchParams(search) : search;
  const value = params.get(name);
  return value !== null && isValidId(value) ? value : null;
}

/** An in-app address that chooses a record by its identifier ("/meetings/detail?id=…"). */
export function pathWithId(path: string, id: string | number, name = 'id'): string {
  const problem = idProblem(id);
  if (problem !== null) throw new InvalidIdError(name, problem);
  return `${path}?${encodeURIComponent(name)}=${encodeURIComponent(String(id))}`;
}
