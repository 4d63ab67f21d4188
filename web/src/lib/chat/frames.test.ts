import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { FrameReader, parseFrame, readFrames, type StreamEvent } from './frames';

const frame = (event: object) => `data: ${JSON.stringify(event)}\n\n`;

function bodyOf(chunks: (string | Uint8Array)[]): ReadableStream<Uint8Array> {
  const encoder = new TextEncoder();
  return new ReadableStream({
    start(controller) {
      for (const c of chunks) controller.enqueue(typeof c === 'string' ? encoder.encode(c) : c);
      controller.close();
    },
  });
}

describe('parseFrame', () => {
  it.each([
    ['a data line', 'data: {"type":"RUN_STARTED"}', { type: 'RUN_STARTED' }],
    ['the first data line after other lines', 'event: x\nid: 3\ndata:{"type":"A"}\ndata: {"type":"B"}', { type: 'A' }],
    ['blanks around the JSON', 'data:    {"type":"A","delta":"x: y"}   ', { type: 'A', delta: 'x: y' }],
    ['no data line', 'event: ping', null],
    ['empty data', 'data:   ', null],
    ['data that is not JSON', 'data: {"type":', null],
    ['JSON that is not an event', 'data: [1,2]', null],
    ['an object without a type', 'data: {"delta":"x"}', null],
  ])('%s', (_, text, expected) => {
    expect(parseFrame(text)).toEqual(expected);
  });
});

describe('FrameReader', () => {
  it('applies two frames of one chunk, and a frame split across chunks once, when its end arrives', () => {
    const reader = new FrameReader();
    expect(reader.push(frame({ type: 'A' }) + frame({ type: 'B' }))).toEqual([{ type: 'A' }, { type: 'B' }]);
    const split = frame({ type: 'TEXT_MESSAGE_CONTENT', delta: 'hello' });
    expect(reader.push(split.slice(0, 17))).toEqual([]);
    expect(reader.push(split.slice(17, -1))).toEqual([]);
    expect(reader.push(split.slice(-1) + 'data: {"type":"C"}')).toEqual([{ type: 'TEXT_MESSAGE_CONTENT', delta: 'hello' }]);
    expect(reader.push('\n\n')).toEqual([{ type: 'C' }]);
  });

  it('skips a frame that does not parse and goes on with the next', () => {
    expect(new FrameReader().push('data: nope\n\n' + frame({ type: 'A' }))).toEqual([{ type: 'A' }]);
  });
});

describe('readFrames', () => {
  it('decodes a character split between two network chunks and drops an unterminated last frame', async () => {
    const bytes = new TextEncoder().encode(frame({ type: 'TEXT_MESSAGE_CONTENT', delta: 'Grüße 👋' }));
    const cut = bytes.indexOf(0xf0) + 2; // inside the four bytes of the emoji
    const events: StreamEvent[] = [];
    await readFrames(bodyOf([bytes.slice(0, cut), bytes.slice(cut), 'data: {"type":"LOST"}']), (e) => events.push(e));
    expect(events).toEqual([{ type: 'TEXT_MESSAGE_CONTENT', delta: 'Grüße 👋' }]);
  });
});

describe('the frames of any stream', () => {
  // Events as the service sends them: a type and fields of any JSON value, text in any script.
  const event = fc.record({ type: fc.fullUnicodeString({ minLength: 1 }) }).chain((head) =>
    fc
      .dictionary(
        fc.string().filter((key) => key !== '__proto__'),
        fc.oneof(fc.jsonValue(), fc.fullUnicodeString()),
      )
      .map((fields) => ({ ...fields, ...head })),
  );
  // Where the network cuts the bytes: any positions, repeated or not.
  const cuts = fc.array(fc.nat(), { maxLength: 12 });
  const pieceOfAFrame = fc.constantFrom('\n\n', 'data: ', '{"type":"A"}', '\n');

  function splitAt(bytes: Uint8Array, at: number[]): Uint8Array[] {
    const points = [...new Set(at.map((n) => (bytes.length ? n % (bytes.length + 1) : 0)))].sort((a, b) => a - b);
    const parts: Uint8Array[] = [];
    let from = 0;
    for (const p of [...points, bytes.length]) {
      parts.push(bytes.slice(from, p));
      from = p;
    }
    return parts;
  }

  it('hands over every event once and in order, wherever the chunks end', async () => {
    await fc.assert(
      fc.asyncProperty(fc.array(event, { maxLength: 8 }), cuts, async (events, at) => {
        const bytes = new TextEncoder().encode(events.map(frame).join(''));
        const seen: StreamEvent[] = [];
        await readFrames(bodyOf(splitAt(bytes, at)), (e) => seen.push(e));
        expect(seen).toEqual(events.map((e) => JSON.parse(JSON.stringify(e))));
      }),
      { numRuns: 300 },
    );
  });

  it('reads any text the same in one piece or in many, never throws, and answers only typed events', () => {
    fc.assert(
      fc.property(fc.array(fc.oneof(fc.string(), pieceOfAFrame), { maxLength: 20 }), cuts, (pieces, at) => {
        const text = pieces.join('');
        const whole = new FrameReader().push(text);
        const reader = new FrameReader();
        const points = [...new Set(at.map((n) => n % (text.length + 1)))].sort((a, b) => a - b);
        const inParts: StreamEvent[] = [];
        let from = 0;
        for (const p of [...points, text.length]) {
          inParts.push(...reader.push(text.slice(from, p)));
          from = p;
        }
        expect(inParts).toEqual(whole);
        for (const e of whole) expect(typeof e.type).toBe('string');
      }),
      { numRuns: 500 },
    );
  });
});
