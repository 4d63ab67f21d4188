/**
 * The page's sign-in state: the window's provider (`DesktopAuthProvider`, pages/auth-desktop/provider.ts),
 * its mounting with the start-up check, and the accessors for components.
 *
 * Inside the shell the start-up check asks the native side: `is_authenticated` and then `get_stored_auth`
 * (each given at most 3000 ms); a stored valid token signs the window in and is followed by
 * `handle_login_completion`. Any failure (an unregistered command included) leaves the window signed out.
 * Outside the shell the page starts signed out.
 */
import { createContext, useCallback, useContext, useEffect, useRef, useState, useSyncExternalStore, type ReactNode } from 'react';
import { resetAnalytics } from '../lib/analytics';
import { AuthError } from '../pages/auth-desktop/authError';
import { DesktopAuthProvider, type AuthState } from '../pages/auth-desktop/provider';

export { AUTH_CHECK_TIMEOUT_MS } from '../pages/auth-desktop/provider';
export type { AuthListener, AuthState, AuthStatus } from '../pages/auth-desktop/provider';
export { AuthError } from '../pages/auth-desktop/authError';

/** One window's sign-in provider. */
export { DesktopAuthProvider as SignInProvider };

export function createSignInProvider(): DesktopAuthProvider {
  return new DesktopAuthProvider();
}

const AuthProviderContext = createContext<DesktopAuthProvider | null>(null);

/** Mounts the window's sign-in provider and runs its start-up check once. */
export function AuthProvider({ provider, children }: { provider: DesktopAuthProvider; children: ReactNode }) {
  useEffect(() => {
    provider.checkAuthStatus().catch((error: unknown) => {
      console.error('Failed to check authentication status on mount:', error);
    });
  }, [provider]);
  return <AuthProviderContext.Provider value={provider}>{children}</AuthProviderContext.Provider>;
}

/** The window's provider. Only below `AuthProvider`. */
export function useAuthProvider(): DesktopAuthProvider {
  const provider = useContext(AuthProviderContext);
  if (!provider) {
    throw new Error(
      'useAuthProvider must be used within an AuthProvider. Make sure your component is wrapped with <AuthProvider>.',
    );
  }
  return provider;
}

export interface AuthView {
  authState: AuthState;
  isAuthenticated: boolean;
  isLoading: boolean;
  token: string | null;
  /** The last failure of this view's own operations; cleared by each of them and by a sign-in. */
  error: AuthError | null;
  clearError: () => void;
  login: () => Promise<void>;
  logout: () => Promise<void>;
  checkAuthStatus: () => Promise<void>;
}

export function useAuth(): AuthView {
  const provider = useAuthProvider();
  const authState = useSyncExternalStore(
    (onChange) => provider.onAuthStateChange(onChange),
    () => provider.getAuthState(),
  );
  const [error, setError] = useState<AuthError | null>(null);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    if (authState.status === 'authenticated') setError(null);
  }, [authState.status]);

  const run = useCallback(
    async (operation: () => Promise<void>, fallback: string): Promise<void> => {
      setError(null);
      try {
        await operation();
      } catch (failure) {
        const authError =
          failure instanceof AuthError ? failure : new AuthError(fallback, 'UNKNOWN_ERROR', failure);
        if (mounted.current) setError(authError);
        throw authError;
      }
    },
    [],
  );

  return {
    authState,
    isAuthenticated: authState.status === 'authenticated',
    isLoading: authState.status === 'loading',
    token: authState.status === 'authenticated' ? authState.token : null,
    error,
    clearError: () => setError(null),
    login: () => run(() => provider.login(), 'Login failed'),
    logout: () =>
      run(async () => {
        await provider.logout();
        resetAnalytics();
      }, 'Logout failed'),
    checkAuthStatus: () => run(() => provider.checkAuthStatus(), 'Failed to check authentication status'),
  };
}
