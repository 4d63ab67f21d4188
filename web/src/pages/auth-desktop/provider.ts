/**
 * The sign-in state of one window and the desktop sign-in provider that drives it.
 *
 * Inside the shell the native side keeps the sign-in record: the start-up check asks it
 * (`is_authenticated`, `get_stored_auth`), `login` gets a desktop token (`request_desktop_auth`), opens the
 * web application's approval page for it in the system browser (`get_web_app_base_url`, `open_browser`) and
 * polls `check_auth_status` every 2000 ms for at most 600000 ms until the request is completed, expired or
 * failed. Outside the shell the provider only checks the browser's stored token with the service (signing in
 * there is the web application's own sign-in page).
 *
 * A page's scripts run on one thread; overlapping actions are kept apart by flags: a second `login` while
 * one starts or while the poll runs is ignored, a second `logout` while one runs is ignored, a poll tick
 * during a sign-out stops the poll. Poll ticks do not wait for each other, so a slow answer can overlap the
 * next tick: every tick belongs to one poll, and an answer that arrives after its poll has ended (completed,
 * expired, cancelled, timed out, signed out or replaced by a new sign-in) is dropped, so a sign-in completes
 * at most once.
 */
import { invoke, isDesktopShell } from '../../bridge';
import { configure, resetApiConfiguration, setCachedAuthToken } from '../../lib/api/client';
import { ApiError } from '../../lib/api/errors';
import { groups } from '../../lib/api/operations';
import { clearStoredAuthToken, getStoredAuthToken, storeAuthToken } from '../../lib/api/tokenStorage';
import { AuthError, failureText, handleAuthError, isValidToken } from './authError';

export const AUTH_CHECK_TIMEOUT_MS = 3000;
export const POLL_INTERVAL_MS = 2000;
export const POLL_TIMEOUT_MS = 600000;
export const ASK_PANEL_LABEL = 'ask-pexalo-panel';
export const AUTH_STATE_CHANGED_EVENT = 'auth-state-changed';

export type AuthStatus = 'loading' | 'authenticated' | 'unauthenticated' | 'idle' | 'error';

export type AuthState =
  | { status: 'loading' | 'unauthenticated' | 'idle' }
  | { status: 'authenticated'; token: string }
  | { status: 'error'; error: Error };

export type AuthListener = (state: AuthState) => void;

/** The answer of `check_auth_status` as this side reads it. */
interface StatusAnswer {
  status?: unknown;
  user_token?: unknown;
}

function sameState(a: AuthState, b: AuthState): boolean {
  if (a.status !== b.status) return false;
  if (a.status === 'authenticated' && b.status === 'authenticated') return a.token === b.token;
  if (a.status === 'error' && b.status === 'error') return a.error.message === b.error.message;
  return true;
}

/** `promise`, or a failure "Operation timed out after {ms}ms" when it takes longer than `ms`. */
export function withTimeout<T>(promise: Promise<T>, ms: number): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const expiry = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(`Operation timed out after ${ms}ms`)), ms);
  });
  return Promise.race([promise, expiry]).finally(() => clearTimeout(timer));
}

export class DesktopAuthProvider {
  private state: AuthState = { status: 'loading' };
  private readonly listeners = new Set<AuthListener>();
  private destroyed = false;

  private loginInProgress = false;
  private logoutInProgress = false;
  private isPolling = false;
  private pollingLock = false;
  private pollTimer: ReturnType<typeof setInterval> | null = null;
  private giveUpTimer: ReturnType<typeof setTimeout> | null = null;
  /** Identifies the running poll; bumped whenever a poll starts or stops. */
  private pollGeneration = 0;
  /** The failure of the last sign-in start; the sign-in screen shows it when it is drawn again. */
  private lastLoginError: AuthError | null = null;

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

  /** The failure of the last sign-in start, until the next start or a sign-in. */
  getLastLoginError(): AuthError | null {
    return this.lastLoginError;
  }

  /** True while the status poll runs. */
  isAuthInProgress(): boolean {
    return this.isPolling;
  }

  /** The start-up check; also run again when the native sign-in state changes. */
  async checkAuthStatus(): Promise<void> {
    this.setState({ status: 'loading' });
    if (!this.desktop) {
      await this.checkBrowserSession();
      return;
    }
    try {
      const authenticated = await withTimeout(invoke<unknown>('is_authenticated'), AUTH_CHECK_TIMEOUT_MS);
      if (authenticated === true) {
        const stored = await withTimeout(invoke<unknown>('get_stored_auth'), AUTH_CHECK_TIMEOUT_MS);
        const token = Array.isArray(stored) ? stored[0] : undefined;
        if (isValidToken(token)) {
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
      throw handleAuthError(error);
    }
  }

  /**
   * Outside the shell: the browser's stored token, confirmed by the service. No token: signed out; the
   * service refuses it (401): the token is forgotten, signed out; any other failure keeps the token.
   */
  private async checkBrowserSession(): Promise<void> {
    const token = await getStoredAuthToken();
    if (!isValidToken(token)) {
      this.setState({ status: 'unauthenticated' });
      return;
    }
    try {
      await configure();
      await groups.users.usersMeRetrieve();
    } catch (error) {
      if (error instanceof ApiError && error.status === 401) {
        await clearStoredAuthToken();
        this.setState({ status: 'unauthenticated' });
        return;
      }
    }
    this.setState({ status: 'authenticated', token });
  }

  /**
   * A token the service gave a page's own sign-in (form, registration, invitation or provider button)
   * signs the window in. Inside the shell the native side first confirms it with the service and keeps it
   * in the sign-in record (`sign_in_with_token`); the window then checks its state as it does at start-up,
   * which completes the login natively, and the ask panel is told to check its own. A token that cannot be
   * kept fails with an `AuthError` and leaves the window as it was. In a browser the token is kept where
   * the web application keeps it.
   */
  async completeSignInWithToken(token: string): Promise<void> {
    if (!isValidToken(token)) throw new AuthError('No authentication token received', 'INVALID_CREDENTIALS');
    if (!this.desktop) {
      await storeAuthToken(token);
      resetApiConfiguration();
      this.setAuthenticatedWithToken(token);
      return;
    }
    // A desktop request still waiting ends here: the new record replaces it.
    this.stopPolling();
    try {
      await invoke('sign_in_with_token', { token });
    } catch (error) {
      console.error('Failed to keep the new sign-in:', error);
      throw handleAuthError(error);
    }
    resetApiConfiguration();
    await this.checkAuthStatus();
    if (this.state.status === 'authenticated') this.tellAskPanel();
  }

  /** The sign-in button: a desktop token, the approval page in the browser, then the status poll. */
  async login(): Promise<void> {
    if (this.loginInProgress || this.isPolling) {
      console.warn('Login already in progress, ignoring duplicate call');
      return;
    }
    this.loginInProgress = true;
    this.lastLoginError = null;
    this.setState({ status: 'loading' });
    try {
      const request = await invoke<{ desktop_auth_token?: unknown } | null>('request_desktop_auth');
      const desktopToken = request?.desktop_auth_token;
      if (!isValidToken(desktopToken)) throw new Error('The desktop sign-in request gave no desktop token');
      const base = await invoke<unknown>('get_web_app_base_url');
      if (typeof base !== 'string' || base === '') throw new Error('The web application address is unknown');
      const url = `${base}/auth/desktop?code=${encodeURIComponent(desktopToken)}`;
      await invoke('open_browser', { url });
      this.startPolling();
    } catch (error) {
      console.error('Login failed:', error);
      const failure = handleAuthError(error);
      this.lastLoginError = failure;
      this.setState({ status: 'unauthenticated' });
      throw failure;
    } finally {
      this.loginInProgress = false;
    }
  }

  /** The waiting screen's cancel: stops the poll and deletes the pending desktop token natively. */
  async cancelAuth(): Promise<void> {
    this.stopPolling();
    try {
      await invoke('clear_auth');
    } catch (error) {
      console.error('Failed to cancel authentication:', error);
    }
    this.setState({ status: 'unauthenticated' });
  }

  /**
   * Signs out: a running recording is discarded, meeting detection stops and the native record is
   * deleted. Only the deletion's failure fails the sign-out; the window is signed out either way.
   */
  async logout(): Promise<void> {
    if (this.logoutInProgress) {
      console.warn('Logout already in progress, ignoring duplicate call');
      return;
    }
    this.logoutInProgress = true;
    this.loginInProgress = false;
    this.setState({ status: 'loading' });
    this.stopPolling();
    if (!this.desktop) {
      try {
        await clearStoredAuthToken();
        resetApiConfiguration();
        this.setState({ status: 'unauthenticated' });
      } finally {
        this.logoutInProgress = false;
      }
      return;
    }
    try {
      try {
        if ((await invoke<unknown>('is_recording')) === true) {
          await invoke('discard_recording');
          await invoke('update_overlay_visibility');
        }
      } catch (error) {
        console.error('Failed to discard recording:', error);
      }
      try {
        await invoke('handle_logout');
      } catch (error) {
        console.error('Failed to stop mic monitoring:', error);
      }
      try {
        await invoke('clear_auth');
      } catch (error) {
        console.error('Logout failed:', error);
        resetApiConfiguration();
        this.setState({ status: 'unauthenticated' });
        throw handleAuthError(error);
      }
      resetApiConfiguration();
      this.setState({ status: 'unauthenticated' });
    } finally {
      this.logoutInProgress = false;
    }
  }

  register(): Promise<never> {
    return Promise.reject(new AuthError('Registration is not supported on this platform', 'PERMISSION_DENIED'));
  }

  requestPasswordReset(): Promise<never> {
    return Promise.reject(new AuthError('Password reset is not supported on this platform', 'PERMISSION_DENIED'));
  }

  confirmPasswordReset(): Promise<never> {
    return Promise.reject(new AuthError('Password reset is not supported on this platform', 'PERMISSION_DENIED'));
  }

  handleAuthError(error: unknown): AuthError {
    return handleAuthError(error);
  }

  /** Stops whatever the provider runs; later state changes are dropped. */
  destroy(): void {
    this.stopPolling();
    this.logoutInProgress = false;
    this.loginInProgress = false;
    this.pollingLock = false;
    this.destroyed = true;
    this.listeners.clear();
  }

  private startPolling(): void {
    if (this.pollingLock) {
      console.log('Polling lock held, waiting...');
      return;
    }
    this.pollingLock = true;
    try {
      this.clearTimers();
      this.isPolling = true;
      const generation = ++this.pollGeneration;
      this.pollTimer = setInterval(() => void this.pollTick(generation), POLL_INTERVAL_MS);
      this.giveUpTimer = setTimeout(() => {
        console.warn('Polling timeout reached');
        this.stopPolling();
        this.setState({ status: 'unauthenticated' });
      }, POLL_TIMEOUT_MS);
    } finally {
      this.pollingLock = false;
    }
  }

  private stopPolling(): void {
    this.clearTimers();
    this.pollGeneration += 1;
    if (this.isPolling) console.log('Stopping auth polling...');
    this.isPolling = false;
  }

  private clearTimers(): void {
    if (this.pollTimer !== null) clearInterval(this.pollTimer);
    if (this.giveUpTimer !== null) clearTimeout(this.giveUpTimer);
    this.pollTimer = null;
    this.giveUpTimer = null;
  }

  /** True while the poll that `generation` belongs to still runs. */
  private current(generation: number): boolean {
    return this.isPolling && generation === this.pollGeneration;
  }

  private async pollTick(generation: number): Promise<void> {
    if (!this.current(generation)) return;
    if (this.logoutInProgress) {
      this.stopPolling();
      return;
    }
    let answer: StatusAnswer | null;
    try {
      answer = await invoke<StatusAnswer | null>('check_auth_status');
    } catch (error) {
      if (!this.current(generation)) return;
      console.error('Polling error:', error);
      const text = failureText(error);
      if (text.includes('No auth token available') || text.includes('Invalid or expired token')) {
        this.stopPolling();
        console.warn(new AuthError('Authentication session expired', 'TOKEN_EXPIRED', error).message);
        this.setState({ status: 'unauthenticated' });
      }
      return;
    }
    if (!this.current(generation)) return;
    const status = answer?.status;
    if (status === 'completed' && isValidToken(answer?.user_token)) {
      this.stopPolling();
      try {
        await this.completeLogin(answer.user_token as string);
      } catch (error) {
        console.error('Login failed:', error);
        this.setState({ status: 'unauthenticated' });
      }
    } else if (status === 'expired' || status === 'failed') {
      this.stopPolling();
      console.warn(new AuthError('Authentication request expired or failed', 'TOKEN_EXPIRED').message);
      this.setState({ status: 'unauthenticated' });
    }
  }

  private async completeLogin(token: string): Promise<void> {
    if (this.logoutInProgress) {
      console.log('Logout in progress, ignoring login completion');
      return;
    }
    this.stopPolling();
    if (!isValidToken(token)) throw new AuthError('Invalid authentication token received', 'INVALID_CREDENTIALS');
    this.setAuthenticatedWithToken(token);
    try {
      await invoke('handle_login_completion');
    } catch (error) {
      console.error('Failed to start mic monitoring after login:', error);
    }
    this.tellAskPanel();
  }

  /** The ask panel keeps its own sign-in state: lets it check again. Best effort. */
  private tellAskPanel(): void {
    invoke('plugin:event|emit_to', { target: ASK_PANEL_LABEL, event: AUTH_STATE_CHANGED_EVENT, payload: null }).catch(
      () => {},
    );
  }

  private setAuthenticatedWithToken(token: string): void {
    this.lastLoginError = null;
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
