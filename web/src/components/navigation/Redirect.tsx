import { useEffect } from 'react';
import { navigate, useLocation } from '../../root/router';

/** Replaces the current page at once with `to`, keeping the query string. */
export function Redirect({ to }: { to: string }) {
  const { search } = useLocation();
  useEffect(() => {
    navigate(`${to}${search}`, { replace: true });
  }, [to, search]);
  return null;
}
