// Lists read by cursor: a page of `rows` from the offset the `cursor` query names, with the address of
// the next page (the same query with the next cursor) or null.

export function encodeCursor(offset) {
  return Buffer.from(`o:${offset}`).toString('base64url');
}

export function decodeCursor(cursor, HttpError) {
  const match = /^o:(\d+)$/.exec(Buffer.from(cursor, 'base64url').toString());
  if (!match) throw new HttpError(400, 'Invalid cursor');
  return Number(match[1]);
}

// `page_size` is clamped to 1..100; an absent or unreadable one gives `defaultSize`.
export function pageOf(rows, { query, baseUrl, path, HttpError, defaultSize = 20 }) {
  const pageSize = Math.min(Math.max(Number.parseInt(query.get('page_size') ?? String(defaultSize), 10) || defaultSize, 1), 100);
  const offset = query.get('cursor') ? decodeCursor(query.get('cursor'), HttpError) : 0;
  let next = null;
  if (offset + pageSize < rows.length) {
    const nextQuery = new URLSearchParams(query);
    nextQuery.set('cursor', encodeCursor(offset + pageSize));
    next = `${baseUrl}${path}?${nextQuery}`;
  }
  return { results: rows.slice(offset, offset + pageSize), next };
}
