/**
 * Progressive reveal of a streamed answer: on every display frame the shown part grows towards the
 * whole answer, quickly when much is waiting and never by fewer than about two characters per 60 Hz
 * frame; an answer that became shorter is cut at once.
 */
import { useEffect, useRef, useState } from 'react';

const FRAME_MS = 1000 / 60;

/**
 * How many characters to show after a frame. `elapsedMs` is the time since the previous frame (null on
 * the first frame).
 */
export function nextRevealCount(shown: number, total: number, elapsedMs: number | null): number {
  if (shown >= total) return total;
  const f = elapsedMs === null ? 1 : Math.min(4, Math.max(0.5, elapsedMs / FRAME_MS));
  const remaining = total - shown;
  return shown + Math.min(remaining, Math.ceil(Math.max(2 * f, (remaining * f) / 8)));
}

/** `text` cut to `count` UTF-16 units without splitting a surrogate pair. */
export function revealedPrefix(text: string, count: number): string {
  if (count >= text.length) return text;
  const last = text.charCodeAt(count - 1);
  return text.slice(0, last >= 0xd800 && last <= 0xdbff ? count + 1 : count);
}

/** The part of `text` to show now; with `enabled` false the whole text. */
export function useProgressiveReveal(text: string, enabled: boolean): string {
  const [count, setCount] = useState(() => (enabled ? 0 : text.length));
  const countRef = useRef(count);
  countRef.current = count;

  useEffect(() => {
    if (!enabled) return;
    if (countRef.current >= text.length) {
      if (countRef.current > text.length) setCount(text.length);
      return;
    }
    let frame = 0;
    let previous: number | null = null;
    let shown = countRef.current;
    const step = (time: number) => {
      shown = nextRevealCount(shown, text.length, previous === null ? null : time - previous);
      previous = time;
      setCount(shown);
      if (shown < text.length) frame = requestAnimationFrame(step);
    };
    frame = requestAnimationFrame(step);
    return () => cancelAnimationFrame(frame);
  }, [text, enabled]);

  if (!enabled) return text;
  return revealedPrefix(text, Math.min(count, text.length));
}
