import { useEffect } from 'react';
import { navigate, useLocation } from '../../root/router';

/** Replaces the current page at once with `to`, keeping the query string unless `keepQuery` is false. */
export function Redirect({ to, keepQuery = true }: { to: string; keepQuery?: boolean }) {
  const { search } = useLocation();
  const target = keepQuery ? `${to}${search}` : to;
  useEffect(() => {
    navigate(target, { replace: true });
  }, [target]);
  return null;
}
