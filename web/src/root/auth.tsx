/**
 * The page's sign-in state and its start-up check.
 *
 * Inside the shell the desktop provider asks the native side: `is_authenticated` and then
 * `get_stored_auth` (each given at most 3000 ms); a stored valid token signs the window in and is followed
 * by `handle_login_completion`. Any failure (an unregistered command included) leaves the window signed
 * out. Outside the shell the page starts signed out.
 */
import { createContext, useContext, useEffect, useSyncExternalStore, type ReactNode } from 'react';
import { invoke, isDesktopShell } from '../bridge';
import { setCachedAuthToken } from '../lib/api/client';
import { withTimeout } from './versionGate';

export const AUTH_CHECK_TIMEOUT_MS = 3000;

export type AuthStatus = 'loading' | 'authenticated' | 'unauthenticated' | 'idle' | 'error';

export type AuthState =
  | { status: 'loading' | 'unauthenticated' | 'idle' }
  | { status: 'authenticated'; token: string }
  | { status: 'error'; error: Error };

export type AuthListener = (state: AuthState) => void;

function sameState(a: AuthState, b: AuthState): boolean {
  if (a.status !== b.status) return false;
  if (a.status === 'authenticated' && b.status === 'authenticated') return a.token === b.token;
  if (a.status === 'error' && b.status === 'error') return a.error.message === b.error.message;
  return true;
}

function timed<T>(promise: Promise<T>): Promise<T> {
  return withTimeout(promise, AUTH_CHECK_TIMEOUT_MS, `Operation timed out after ${AUTH_CHECK_TIMEOUT_MS}ms`);
}

/** One window's sign-in provider. */
export class SignInProvider {
  private state: AuthState = { status: 'loading' };
  private readonly listeners = new Set<AuthListener>();
  private destroyed = false;

  constructor(private readonly desktop: boolean = isDesktopShell()) {}

  getAuthState(): AuthState {
    return this.state;
  }

  /** Calls `listener` at once with the current state, then on every real change. */
  onAuthStateChange(listener: AuthListener): () => void {
    this.listeners.add(listener);
    this.notifyOne(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  /** The start-up check; also run again when the native sign-in state changes. */
  async checkAuthStatus(): Promise<void> {
    this.setState({ status: 'loading' });
    if (!this.desktop) {
      this.setState({ status: 'unauthenticated' });
      return;
    }
    try {
      const authenticated = await timed(invoke<unknown>('is_authenticated'));
      if (authenticated === true) {
        const stored = await timed(invoke<unknown>('get_stored_auth'));
        const token = Array.isArray(stored) ? stored[0] : undefined;
        if (typeof token === 'string' && token.length > 0) {
          this.setAuthenticatedWithToken(token);
          try {
            await invoke('handle_login_completion');
          } catch (error) {
            console.error('Failed to start mic monitoring:', error);
          }
          return;
        }
      }
      this.setState({ status: 'unauthenticated' });
    } catch (error) {
      console.error('Failed to check auth status:', error);
      this.setState({ status: 'unauthenticated' });
      throw error;
    }
  }

  /** Stops whatever the provider runs; later state changes are dropped. */
  destroy(): void {
    this.destroyed = true;
    this.listeners.clear();
  }

  private setAuthenticatedWithToken(token: string): void {
    setCachedAuthToken(token);
    this.setState({ status: 'authenticated', token });
  }

  private setState(next: AuthState): void {
    if (this.destroyed || sameState(this.state, next)) return;
    if (this.state.status === 'authenticated' && next.status !== 'authenticated') setCachedAuthToken(null);
    this.state = next;
    for (const listener of [...this.listeners]) this.notifyOne(listener);
  }

  private notifyOne(listener: AuthListener): void {
    try {
      listener(this.state);
    } catch (error) {
      console.error('Error in auth state listener:', error);
    }
  }
}

export function createSignInProvider(): SignInProvider {
  return new SignInProvider();
}

const AuthProviderContext = createContext<SignInProvider | null>(null);

/** Mounts the window's sign-in provider and runs its start-up check once. */
export function AuthProvider({ provider, children }: { provider: SignInProvider; children: ReactNode }) {
  useEffect(() => {
    provider.checkAuthStatus().catch((error: unknown) => {
      console.error('Failed to check authentication status on mount:', error);
    });
  }, [provider]);
  return <AuthProviderContext.Provider value={provider}>{children}</AuthProviderContext.Provider>;
}

export interface AuthView {
  authState: AuthState;
  isAuthenticated: boolean;
  isLoading: boolean;
  token: string | null;
  checkAuthStatus: () => Promise<void>;
}

export function useAuth(): AuthView {
  const provider = useContext(AuthProviderContext);
  if (!provider) {
    throw new Error(
      'useAuthProvider must be used within an AuthProvider. Make sure your component is wrapped with <AuthProvider>.',
    );
  }
  const authState = useSyncExternalStore(
    (onChange) => provider.onAuthStateChange(onChange),
    () => provider.getAuthState(),
  );
  return {
    authState,
    isAuthenticated: authState.status === 'authenticated',
    isLoading: authState.status === 'loading',
    token: authState.status === 'authenticated' ? authState.token : null,
    checkAuthStatus: () => provider.checkAuthStatus(),
  };
}
