/**
 * The root wrapper of every page. Inside the shell it starts, in this order, the version check with its
 * "version-unsupported" listener, the gate's recording flag, the theme load, the deep-link handler (main
 * window only), native error reporting with the console forwarder, and the "auth-state-changed" listener;
 * it creates the window's sign-in provider and destroys it when it unmounts.
 *
 * While the version check runs (at most 7000 ms) it draws only the spinner. Then, by the gate's mode,
 * the forced-update dialog alone (main window), or the interface: the data cache, analytics, the sign-in
 * provider with its start-up check, the toast service, the forced-update banner while a recording runs,
 * and the route guard around the route's content (inside `DesktopAppWrapper` in the shell).
 *
 * "auth-state-changed" checks the sign-in state again; once that has finished every cached record is
 * dropped and fetched again; when the check fails the records are dropped without fetching.
 */
import { useEffect, useState, type ReactNode } from 'react';
import { isDesktopShell, isMainWindow, listen } from '../bridge';
import { AuthProvider, createSignInProvider, type SignInProvider } from './auth';
import { AnalyticsProvider } from '../lib/analytics/AnalyticsProvider';
import { DataProvider, dropAllWithoutRefetch, dropAndRefetchAll } from '../lib/data';
import { initNativeErrorReporting } from '../lib/errorReporting';
import { installConsoleForwarder } from './consoleForwarder';
import { setupDeepLinkHandler } from './deepLinks';
import { DesktopAppWrapper } from './DesktopAppWrapper';
import { ForceUpdateBanner, ForceUpdateDialog } from './version/ForceUpdate';
import { ConditionalRouteProtection } from './RouteProtection';
import { navigate } from './router';
import { Spinner } from './Spinner';
import { useThemePersistence } from './ThemeProvider';
import { AppWithToasts } from './toasts';
import { forceUpdateMode, useIsRecording, useVersionCheck } from './versionGate';

export const AUTH_STATE_CHANGED_EVENT = 'auth-state-changed';

/** Deep links move the main window only. */
function useDeepLinks(): void {
  useEffect(() => {
    if (!isDesktopShell() || !isMainWindow()) return;
    let disposed = false;
    let unlisten: (() => void) | undefined;
    void setupDeepLinkHandler((path) => navigate(path)).then((stop) => {
      if (disposed) stop?.();
      else unlisten = stop;
    });
    return () => {
      disposed = true;
      unlisten?.();
    };
  }, []);
}

function useNativeErrorReporting(): void {
  useEffect(() => {
    if (!isDesktopShell()) return;
    void initNativeErrorReporting();
    installConsoleForwarder();
  }, []);
}

/** A native sign-in change (sign-out, or a sign-in in another window) makes the window check again. */
function useAuthStateChanged(provider: SignInProvider): void {
  useEffect(() => {
    if (!isDesktopShell()) return;
    return listen(AUTH_STATE_CHANGED_EVENT, () => {
      provider.checkAuthStatus().then(
        () => dropAndRefetchAll(),
        (error: unknown) => {
          console.error('[AppProvider] Failed to re-check auth after state change:', error);
          return dropAllWithoutRefetch();
        },
      );
    });
  }, [provider]);
}

export function AppProvider({ children }: { children: ReactNode }) {
  const desktop = isDesktopShell();
  const [provider] = useState(createSignInProvider);
  const version = useVersionCheck();
  const recording = useIsRecording();
  useThemePersistence();
  useDeepLinks();
  useNativeErrorReporting();
  useAuthStateChanged(provider);
  useEffect(() => () => provider.destroy(), [provider]);

  if (desktop && version.isChecking) return <Spinner />;
  const mode = forceUpdateMode(version.requiresUpdate, recording, isMainWindow());
  if (mode === 'dialog') return <ForceUpdateDialog minVersion={version.minVersion} />;

  const guarded = (
    <ConditionalRouteProtection>
      {desktop ? <DesktopAppWrapper>{children}</DesktopAppWrapper> : children}
    </ConditionalRouteProtection>
  );

  return (
    <DataProvider>
      <AnalyticsProvider>
        <AuthProvider provider={provider}>
          <AppWithToasts>
            {mode === 'banner' ? (
              <div className="with-banner">
                <ForceUpdateBanner />
                <div className="with-banner-body">{guarded}</div>
              </div>
            ) : (
              guarded
            )}
          </AppWithToasts>
        </AuthProvider>
      </AnalyticsProvider>
    </DataProvider>
  );
}
