/**
 * The pages an outside service sends the browser back to after the user agreed to connect it: the
 * authorization code and state are handed to the service once (a page drawn again reuses the first
 * request), and the user is told how it went. Where the authorization was started in the desktop
 * application, the page then opens it through its deep link; where it was started in a browser window,
 * that window closes itself 1.5 s later. An `error` from the outside service, or a missing code or state,
 * shows the error view without any request.
 */
import { useEffect, useState, type ReactNode } from 'react';
import { CheckIcon, CompanyLogo, CrossIcon } from '../../auth-desktop/icons';
import { URL_SCHEME } from '../../../lib/api';
import type { OAuthConnectAnswer } from '../../../lib/api/types';
import { useTranslations } from '../../../root/LocaleProvider';
import { useQueryParam } from '../../../root/router';
import '../../../components/account/account.css';
import '../../auth-desktop/auth-desktop.css';

export const CLOSE_AFTER_MS = 1500;

/** "pexalo://{path}": an address that brings the desktop application forward at `path`. */
export function appDeepLink(path: string): string {
  return `${URL_SCHEME}://${path}`;
}

/** How this page hands the browser to the desktop application (replaced in tests, where nothing opens it). */
export const deepLinkOpener = {
  open(address: string): void {
    window.location.assign(address);
  },
};

/** Hands the browser to the desktop application at `path`. */
export function openAppDeepLink(path: string): void {
  deepLinkOpener.open(appDeepLink(path));
}

const requests = new Map<string, Promise<unknown>>();

/** Runs `send` once for `key` in this page: a second call answers the first call's promise. */
export function once<T>(key: string, send: () => Promise<T>): Promise<T> {
  let pending = requests.get(key) as Promise<T> | undefined;
  if (!pending) {
    pending = send();
    requests.set(key, pending);
  }
  return pending;
}

export function forgetRequestsForTests(): void {
  requests.clear();
}

export type CallbackView = 'loading' | 'success' | 'error';

/** The loading, success and error views every callback page shares. */
export function CallbackFrame({
  view,
  title,
  children,
}: {
  view: CallbackView | 'confirm';
  title: string;
  children?: ReactNode;
}) {
  return (
    <div className="auth-frame account-frame" data-callback-view={view}>
      <div className="auth-card account-card account-result">
        <CompanyLogo />
        {view === 'loading' && <div className="auth-status-spinner" role="status" />}
        {view === 'success' && <CheckIcon />}
        {view === 'error' && <CrossIcon />}
        <h1>{title}</h1>
        {children}
      </div>
    </div>
  );
}

interface CallbackProps {
  /** The text section of the page ("calendar_callback" or "integration_callback"). */
  section: 'calendar_callback' | 'integration_callback';
  /** Where the code goes; resolves with the service's answer. */
  connect: (code: string, state: string) => Promise<OAuthConnectAnswer | null>;
  /** A key naming the service's operation, for the once-only rule. */
  operation: string;
  /** The path of the deep link that tells the desktop application the connection is made. */
  deepLinkPath: string;
  /** The placeholder values of the success text ({provider} or {name}). */
  values: Record<string, string>;
  onTryAgain: () => void;
}

export function OAuthCallback({ section, connect, operation, deepLinkPath, values, onTryAgain }: CallbackProps) {
  const t = useTranslations(section);
  const code = useQueryParam('code');
  const state = useQueryParam('state');
  const failed = useQueryParam('error');
  const usable = !failed && Boolean(code) && Boolean(state);
  const [view, setView] = useState<CallbackView>(usable ? 'loading' : 'error');
  const [source, setSource] = useState<string | null>(null);

  useEffect(() => {
    if (!usable) return undefined;
    let alive = true;
    once(`${operation}\n${code}\n${state}`, () => connect(code!, state!)).then(
      (answer) => {
        if (!alive) return;
        setSource(typeof answer?.source === 'string' ? answer.source : null);
        setView('success');
      },
      (error: unknown) => {
        console.error('[Callback] connecting failed:', error instanceof Error ? error.message : error);
        if (alive) setView('error');
      },
    );
    return () => {
      alive = false;
    };
  }, [usable, operation, code, state, connect]);

  useEffect(() => {
    if (view !== 'success') return undefined;
    if (source === 'desktop') {
      openAppDeepLink(deepLinkPath);
      return undefined;
    }
    if (source !== 'web') return undefined;
    const timer = setTimeout(() => window.close(), CLOSE_AFTER_MS);
    return () => clearTimeout(timer);
  }, [view, source, deepLinkPath]);

  if (view === 'loading') return <CallbackFrame view="loading" title={t('connecting_title')} />;
  if (view === 'error') {
    return (
      <CallbackFrame view="error" title={t('error_title')}>
        <p>{t('error_description')}</p>
        <p className="account-small">{t('error_try_again_hint')}</p>
        <button type="button" className="btn btn-outline account-submit" onClick={onTryAgain} data-callback-try-again="">
          {t('try_again')}
        </button>
      </CallbackFrame>
    );
  }
  return (
    <CallbackFrame view="success" title={t('success_title')}>
      <p>{t('success_description', values)}</p>
      <p className="account-small">{source === 'desktop' ? t('return_to_app_hint') : t('close_tab_hint')}</p>
    </CallbackFrame>
  );
}
