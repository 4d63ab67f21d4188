/**
 * The route guard around every page: public paths are shown as they are; every other path only to a
 * signed-in user (while the check runs a loading view or the wait for the browser sign-in, when signed out
 * the sign-in screen).
 */
import type { ReactNode } from 'react';
import { useAuth } from './auth';
import { DesktopAuthLoadingComponent, LoginComponent } from '../pages/auth-desktop/SignInViews';
import { useLocation } from './router';

export const PUBLIC_PATH_PREFIXES = [
  '/login',
  '/register',
  '/accept-invite',
  '/forgot-password',
  '/reset-password',
  '/shared',
  '/auth/callback/calendar',
  '/auth/arcade',
  '/overlay',
  '/notification',
  '/ask-pexalo-panel',
] as const;

export function isPublicPath(pathname: string): boolean {
  return PUBLIC_PATH_PREFIXES.some((prefix) => pathname.startsWith(prefix));
}

function ProtectedRoute({ children }: { children: ReactNode }) {
  const { isAuthenticated, isLoading } = useAuth();
  if (isLoading) return <DesktopAuthLoadingComponent />;
  if (!isAuthenticated) return <LoginComponent />;
  return <>{children}</>;
}

export function ConditionalRouteProtection({ children }: { children: ReactNode }) {
  const { pathname } = useLocation();
  if (isPublicPath(pathname)) return <>{children}</>;
  return <ProtectedRoute>{children}</ProtectedRoute>;
}
