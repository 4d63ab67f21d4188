// Binary-safe parsing of `multipart/form-data` bodies and of header parameters.

export class MultipartError extends Error {
  constructor(message) {
    super(message);
    this.name = 'MultipartError';
  }
}

const CRLF = Buffer.from('\r\n');
const HEADER_END = Buffer.from('\r\n\r\n');

// Splits a header value such as `form-data; name="audio"; filename="a.raw"` into its leading
// value (lower-cased) and its parameters (names lower-cased, quoted strings unescaped).
export function parseHeaderValue(header) {
  const text = String(header ?? '');
  const semi = text.indexOf(';');
  const value = (semi === -1 ? text : text.slice(0, semi)).trim().toLowerCase();
  const params = {};
  let i = semi === -1 ? text.length : semi + 1;
  while (i < text.length) {
    while (i < text.length && (text[i] === ' ' || text[i] === '\t' || text[i] === ';')) i++;
    const eq = text.indexOf('=', i);
    if (eq === -1) break;
    const name = text.slice(i, eq).trim().toLowerCase();
    i = eq + 1;
    let paramValue = '';
    if (text[i] === '"') {
      i++;
      while (i < text.length && text[i] !== '"') {
        if (text[i] === '\\' && i + 1 < text.length) i++;
        paramValue += text[i++];
      }
      i++; // closing quote
      const next = text.indexOf(';', i);
      i = next === -1 ? text.length : next;
    } else {
      const next = text.indexOf(';', i);
      const end = next === -1 ? text.length : next;
      paramValue = text.slice(i, end).trim();
      i = end;
    }
    if (name) params[name] = paramValue;
  }
  return { value, params };
}

// The boundary of a multipart content type, or null when the type is not multipart/form-data
// or names no usable boundary (1 to 70 characters).
export function multipartBoundary(contentType) {
  const { value, params } = parseHeaderValue(contentType);
  if (value !== 'multipart/form-data') return null;
  const boundary = params.boundary;
  if (!boundary || boundary.length > 70) return null;
  return boundary;
}

function parsePartHeaders(block) {
  const headers = {};
  for (const line of block.toString('latin1').split('\r\n')) {
    if (line === '') continue;
    const colon = line.indexOf(':');
    if (colon <= 0) throw new MultipartError(`malformed part header: ${line}`);
    headers[line.slice(0, colon).trim().toLowerCase()] = line.slice(colon + 1).trim();
  }
  return headers;
}

// Parses a complete multipart body. Each part is { name, filename, contentType, headers, data },
// where data is the part's exact bytes. Throws MultipartError on a malformed or unterminated body.
export function parseMultipart(body, boundary) {
  const delimiter = Buffer.from(`--${boundary}`);
  const partEnd = Buffer.concat([CRLF, delimiter]);

  // The first delimiter opens the body or follows a preamble line.
  let pos;
  if (body.subarray(0, delimiter.length).equals(delimiter)) {
    pos = 0;
  } else {
    const found = body.indexOf(partEnd);
    if (found === -1) throw new MultipartError('no opening boundary');
    pos = found + CRLF.length;
  }

  const parts = [];
  for (;;) {
    let cursor = pos + delimiter.length;
    if (body[cursor] === 0x2d && body[cursor + 1] === 0x2d) return parts; // closing "--"
    while (body[cursor] === 0x20 || body[cursor] === 0x09) cursor++; // transport padding
    if (body[cursor] !== 0x0d || body[cursor + 1] !== 0x0a) {
      throw new MultipartError('boundary line not terminated');
    }
    cursor += 2;

    let headers;
    let dataStart;
    if (body[cursor] === 0x0d && body[cursor + 1] === 0x0a) {
      headers = {};
      dataStart = cursor + 2;
    } else {
      const headerEnd = body.indexOf(HEADER_END, cursor);
      if (headerEnd === -1) throw new MultipartError('unterminated part headers');
      headers = parsePartHeaders(body.subarray(cursor, headerEnd));
      dataStart = headerEnd + HEADER_END.length;
    }

    const dataEnd = body.indexOf(partEnd, dataStart);
    if (dataEnd === -1) throw new MultipartError('unterminated part');

    const disposition = parseHeaderValue(headers['content-disposition']);
    parts.push({
      name: disposition.params.name ?? null,
      filename: disposition.params.filename ?? null,
      contentType: headers['content-type'] ?? null,
      headers,
      data: body.subarray(dataStart, dataEnd),
    });
    pos = dataEnd + CRLF.length;
  }
}
