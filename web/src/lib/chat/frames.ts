/**
 * Framing of a streamed chat answer: the body is text of frames separated by a blank line ("\n\n"); in
 * each frame the first line that begins with "data:" carries, after its first colon and trimmed, one
 * JSON event object. Network chunks may end anywhere, inside a frame or inside a character.
 */

/** One event of the stream: an object with a `type` and the fields of that type. */
export type StreamEvent = { type: string } & Record<string, unknown>;

/** The event a frame carries, or null (no data line, empty data, not JSON, or not an event object). */
export function parseFrame(frame: string): StreamEvent | null {
  const line = frame.split('\n').find((l) => l.startsWith('data:'));
  if (line === undefined) return null;
  const text = line.slice(line.indexOf(':') + 1).trim();
  if (text === '') return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return null;
  const type = (value as { type?: unknown }).type;
  if (typeof type !== 'string') return null;
  return value as StreamEvent;
}

/**
 * Splits decoded text into complete frames. `push` answers the events of the frames that the text
 * completed; the incomplete rest waits for the next push. A frame still open when the body ends is
 * dropped (it never got its terminating blank line).
 */
export class FrameReader {
  private buffer = '';

  push(text: string): StreamEvent[] {
    this.buffer += text;
    const pieces = this.buffer.split('\n\n');
    this.buffer = pieces.pop() ?? '';
    const events: StreamEvent[] = [];
    for (const piece of pieces) {
      const event = parseFrame(piece);
      if (event) events.push(event);
    }
    return events;
  }
}

/**
 * Reads a response body to its end: bytes are decoded as UTF-8 across chunk boundaries and every
 * complete frame's event is handed to `onEvent` in order, as soon as its end has arrived.
 */
export async function readFrames(
  body: ReadableStream<Uint8Array>,
  onEvent: (event: StreamEvent) => void,
): Promise<void> {
  const reader = body.getReader();
  const decoder = new TextDecoder('utf-8');
  const frames = new FrameReader();
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      for (const event of frames.push(decoder.decode(value, { stream: true }))) onEvent(event);
    }
    for (const event of frames.push(decoder.decode())) onEvent(event);
  } finally {
    reader.releaseLock();
  }
}
