/** Lists read by cursor: the next page is asked for with the `cursor` of the previous page's `next`. */

/** The `cursor` query value of a `next` address, or null when there is no further page. */
export function cursorFromNext(next: string | null | undefined): string | null {
  if (!next) return null;
  try {
    return new URL(next, 'http://cursor.invalid').searchParams.get('cursor');
  } catch {
    return null;
  }
}
