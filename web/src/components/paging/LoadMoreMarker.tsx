/**
 * An invisible marker after a list's last row: once at least 10 % of it is visible it asks for the next
 * page, unless a page is loading or there is none; it shows a spinner while one loads.
 */
import { useEffect, useRef } from 'react';

export function LoadMoreMarker({ hasMore, loading, onLoad, label }: { hasMore: boolean; loading: boolean; onLoad: () => void; label: string }) {
  const marker = useRef<HTMLDivElement>(null);
  const latest = useRef({ hasMore, loading, onLoad });
  latest.current = { hasMore, loading, onLoad };

  useEffect(() => {
    const element = marker.current;
    if (!element || typeof IntersectionObserver === 'undefined') return;
    const observer = new IntersectionObserver(
      (entries) => {
        const { hasMore: more, loading: busy, onLoad: load } = latest.current;
        if (entries.some((entry) => entry.isIntersecting) && more && !busy) load();
      },
      { threshold: 0.1 },
    );
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  // A page that arrives while the marker is still in view asks for the next one.
  useEffect(() => {
    const element = marker.current;
    if (!element || loading || !hasMore) return;
    const rect = element.getBoundingClientRect();
    if (rect.height > 0 && rect.top < window.innerHeight && rect.bottom > 0) onLoad();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [loading, hasMore]);

  return (
    <div ref={marker} className="load-more-marker" data-load-more={hasMore ? 'more' : 'end'} aria-busy={loading}>
      {loading && <span className="inline-spinner" role="status" aria-label={label} />}
    </div>
  );
}
