/**
 * The root that every page of every window mounts, nested in this order: the error boundary, the theme,
 * the locale gate, then (inside it) the test error trigger and `AppProvider` around the route's page,
 * which is drawn inside its frame (the application layout for the main window's pages, with the
 * administrator gate where the route asks for it).
 */
import { lazy, Suspense, useEffect, type ReactNode } from 'react';
import { NotFoundPage } from '../pages/not-found';
import { PAGES } from '../pages/registry';
import { AppProvider } from './AppProvider';
import { LocaleProvider } from './LocaleProvider';
import { NOT_FOUND_TITLE, resolveRoute, type RoutePath } from './routeTable';
import { RootErrorBoundary, TestErrorTrigger } from './RootErrorBoundary';
import { useLocation } from './router';
import { Spinner } from './Spinner';
import { ThemeProvider } from './ThemeProvider';
import type { WindowIdentity } from './windowAttributes';
import './root.css';

// The frame is loaded only by the pages drawn in it, so the auxiliary windows never load it.
const ApplicationLayout = lazy(() => import('./layout/ApplicationLayout').then((m) => ({ default: m.ApplicationLayout })));
const AdminGate = lazy(() => import('./layout/AdminGate').then((m) => ({ default: m.AdminGate })));

export function Root({ identity }: { identity: WindowIdentity }) {
  const { pathname, search } = useLocation();
  const route = resolveRoute(pathname);
  const title = route?.title ?? NOT_FOUND_TITLE;

  useEffect(() => {
    document.title = title;
  }, [title]);

  const Page = route ? PAGES[route.path as RoutePath] : NotFoundPage;
  let content: ReactNode = (
    <Suspense fallback={<Spinner />}>
      <Page />
    </Suspense>
  );
  if (route?.adminOnly) content = <AdminGate>{content}</AdminGate>;
  if (route?.frame === 'app' || route?.frame === 'app-flush') {
    content = (
      <Suspense fallback={<Spinner />}>
        <ApplicationLayout padded={route.frame === 'app'}>{content}</ApplicationLayout>
      </Suspense>
    );
  }
  if (route?.rootAttribute) {
    content = (
      <div className="window-root" {...{ [route.rootAttribute]: '' }}>
        {content}
      </div>
    );
  }

  return (
    <RootErrorBoundary>
      <ThemeProvider>
        <LocaleProvider>
          <TestErrorTrigger search={search} />
          <div className="page-root" data-route={route?.path ?? '404'} data-window-label={identity.label ?? undefined}>
            <AppProvider>{content}</AppProvider>
          </div>
        </LocaleProvider>
      </ThemeProvider>
    </RootErrorBoundary>
  );
}
