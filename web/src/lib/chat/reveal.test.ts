import { describe, expect, it } from 'vitest';
import { nextRevealCount, revealedPrefix } from './reveal';

describe('nextRevealCount', () => {
  it('reveals a 5000-character answer at 60 frames per second: 625 first, then an eighth of the rest', () => {
    const frame = 1000 / 60;
    const counts: number[] = [];
    let shown = 0;
    let elapsed: number | null = null;
    while (shown < 5000) {
      const before = shown;
      shown = nextRevealCount(shown, 5000, elapsed);
      const remaining = 5000 - before;
      expect(shown - before).toBe(Math.min(remaining, Math.max(2, Math.ceil(remaining / 8))));
      counts.push(shown);
      elapsed = frame;
    }
    expect(counts[0]).toBe(625);
    expect(counts.length).toBeGreaterThan(10);
  });

  it.each([
    ['a long pause counts as at most four frames', 0, 800, 1000, 400],
    ['a short frame counts as at least half a frame', 0, 800, 1, 50],
    ['at least two characters per frame', 0, 10, 1000 / 60, 2],
    ['never past the end', 9, 10, 1000 / 60, 10],
    ['an answer shorter than what is shown is cut to it', 50, 20, 1000 / 60, 20],
  ])('%s', (_, shown, total, elapsed, expected) => {
    expect(nextRevealCount(shown, total, elapsed)).toBe(expected);
  });
});

describe('revealedPrefix', () => {
  it('never splits a surrogate pair', () => {
    expect(revealedPrefix('a👋b', 2)).toBe('a👋');
    expect(revealedPrefix('abc', 2)).toBe('ab');
  });
});
