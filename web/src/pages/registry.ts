/**
 * The page of every route, loaded on demand so that each window loads only the code of its own page.
 * A page lives in src/pages/<route>/index.tsx ("/" in src/pages/home) and default-exports its component.
 */
import { lazy, type ComponentType, type LazyExoticComponent } from 'react';
import type { RoutePath } from '../root/routeTable';

export const PAGES: Record<RoutePath, LazyExoticComponent<ComponentType>> = {
  '/': lazy(() => import('./home')),
  '/accept-invite': lazy(() => import('./accept-invite')),
  '/agents': lazy(() => import('./agents')),
  '/agents/detail': lazy(() => import('./agents/detail')),
  '/agents/new': lazy(() => import('./agents/new')),
  '/ask-pexalo': lazy(() => import('./ask-pexalo')),
  '/ask-pexalo-panel': lazy(() => import('./ask-pexalo-panel')),
  '/auth/arcade': lazy(() => import('./auth/arcade')),
  '/auth/callback/calendar/google': lazy(() => import('./auth/callback/calendar/google')),
  '/auth/callback/calendar/outlook': lazy(() => import('./auth/callback/calendar/outlook')),
  '/auth/callback/crm/hubspot': lazy(() => import('./auth/callback/crm/hubspot')),
  '/auth/callback/crm/salesforce': lazy(() => import('./auth/callback/crm/salesforce')),
  '/auth/callback/slack': lazy(() => import('./auth/callback/slack')),
  '/auth/desktop': lazy(() => import('./auth/desktop')),
  '/entities/detail': lazy(() => import('./entities/detail')),
  '/forgot-password': lazy(() => import('./forgot-password')),
  '/graph': lazy(() => import('./graph')),
  '/login': lazy(() => import('./login')),
  '/meetings/detail': lazy(() => import('./meetings/detail')),
  '/memory': lazy(() => import('./memory')),
  '/notification': lazy(() => import('./notification')),
  '/open-loops': lazy(() => import('./open-loops')),
  '/overlay': lazy(() => import('./overlay')),
  '/register': lazy(() => import('./register')),
  '/reset-password': lazy(() => import('./reset-password')),
  '/settings': lazy(() => import('./settings')),
  '/shared': lazy(() => import('./shared')),
  '/team': lazy(() => import('./team')),
  '/teamspaces/detail': lazy(() => import('./teamspaces/detail')),
  '/templates': lazy(() => import('./templates')),
  '/templates/detail': lazy(() => import('./templates/detail')),
  '/templates/new': lazy(() => import('./templates/new')),
  '/welcome': lazy(() => import('./welcome')),
};
