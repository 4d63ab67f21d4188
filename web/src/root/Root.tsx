/**
 * The root that every page of every window mounts. For now it draws the route's page inside
 * the error boundary; the page start-up (locale gate, version gate, AppProvider,
 * DesktopAppWrapper) is added around `content` by a later task.
 */
import { Suspense, useEffect, type ReactNode } from 'react';
import { NotFoundPage } from '../pages/not-found';
import { PAGES } from '../pages/registry';
import { NOT_FOUND_TITLE, resolveRoute, type RoutePath } from './routeTable';
import { RootErrorBoundary, TestErrorTrigger } from './RootErrorBoundary';
import { useLocation } from './router';
import { Spinner } from './Spinner';
import type { WindowIdentity } from './windowAttributes';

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
  if (route?.rootAttribute) {
    content = (
      <div className="window-root" {...{ [route.rootAttribute]: '' }}>
        {content}
      </div>
    );
  }

  return (
    <RootErrorBoundary>
      <TestErrorTrigger search={search} />
      <div className="page-root" data-route={route?.path ?? '404'} data-window-label={identity.label ?? undefined}>
        {content}
      </div>
    </RootErrorBoundary>
  );
}
