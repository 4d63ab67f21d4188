import { describe, expect, it } from 'vitest';
import { mergeOptimistic, optimisticMessage } from './optimistic';

const at = Date.parse('2026-03-01T12:00:00Z');
const stored = (content: string, offsetMs: number, role = 'user') => ({
  id: `s${offsetMs}`,
  role,
  content,
  created_at: new Date(at + offsetMs).toISOString(),
});

describe('mergeOptimistic', () => {
  const mine = optimisticMessage('What did we agree?', undefined, at);

  it.each([
    ['the same text 59.999 s later confirms it', [stored('What did we agree?', 59_999)], true],
    ['the same text 60 s earlier does not', [stored('What did we agree?', -60_000)], false],
    ['an answer with the same text does not', [stored('What did we agree?', 10, 'assistant')], false],
    ['another text does not', [stored('What did we agree ?', 10)], false],
  ])('%s', (_, list, confirmed) => {
    const { messages, allConfirmed } = mergeOptimistic(list, [mine]);
    expect(allConfirmed).toBe(confirmed);
    expect(messages.at(-1)?.id === mine.id).toBe(!confirmed);
  });

  it('names optimistic messages by the clock', () => {
    expect(mine).toEqual({ id: `temp-${at}`, role: 'user', content: 'What did we agree?', created_at: '2026-03-01T12:00:00.000Z' });
  });
});
