/**
 * Route "/auth/arcade?flow_id=…": confirms a tool authorization that the outside service asked the user
 * to make. In a browser the confirmation is sent at once; a browser that is not signed in (401 or 403)
 * hands the flow to the desktop application through its deep link, which opens this page there. Inside the
 * desktop application, which a deep link can open from anywhere, nothing is sent before the user clicks
 * to confirm. After success the desktop application goes back to the settings 1.5 s later; a browser
 * tells an open settings page (through local storage) and closes itself.
 */
import { useEffect, useState } from 'react';
import { isDesktopShell } from '../../../bridge';
import { ApiError, INTEGRATION_CONNECTED_STORAGE_KEY } from '../../../lib/api';
import { useTranslations } from '../../../root/LocaleProvider';
import { navigate, useQueryParam } from '../../../root/router';
import { postToServicePath } from '../../settings/integrationConnect';
import { CallbackFrame, CLOSE_AFTER_MS, once, openAppDeepLink } from '../callback/OAuthCallback';

export const ARCADE_CONFIRM_PATH = '/api/integrations/arcade-verify-confirm/';
const ARCADE_NAME = 'Arcade';

type View = 'confirm' | 'loading' | 'success' | 'error' | 'handover';

export default function AuthArcadePage() {
  const t = useTranslations('integration_callback');
  const flowId = useQueryParam('flow_id');
  const desktop = isDesktopShell();
  const [view, setView] = useState<View>(!flowId ? 'error' : desktop ? 'confirm' : 'loading');

  useEffect(() => {
    if (view !== 'loading' || !flowId) return undefined;
    let alive = true;
    once(`arcade\n${flowId}`, () => postToServicePath(ARCADE_CONFIRM_PATH, { flow_id: flowId })).then(
      () => alive && setView('success'),
      (error: unknown) => {
        if (!alive) return;
        if (!desktop && error instanceof ApiError && (error.status === 401 || error.status === 403)) {
          setView('handover');
          openAppDeepLink(`auth/arcade?flow_id=${encodeURIComponent(flowId)}`);
          return;
        }
        console.error('[Arcade] confirming failed:', error instanceof Error ? error.message : error);
        setView('error');
      },
    );
    return () => {
      alive = false;
    };
  }, [view, flowId, desktop]);

  useEffect(() => {
    if (view !== 'success') return undefined;
    if (!desktop) {
      try {
        window.localStorage.setItem(INTEGRATION_CONNECTED_STORAGE_KEY, String(Date.now()));
      } catch (error) {
        console.warn('[Arcade] could not tell the settings page:', error);
      }
    }
    const timer = setTimeout(() => (desktop ? navigate('/settings') : window.close()), CLOSE_AFTER_MS);
    return () => clearTimeout(timer);
  }, [view, desktop]);

  const tryAgain = () => (desktop ? navigate('/settings') : window.close());

  switch (view) {
    case 'confirm':
      return (
        <CallbackFrame view="confirm" title={t('confirm_title')}>
          <p>{t('confirm_description')}</p>
          <button type="button" className="btn btn-primary account-submit" onClick={() => setView('loading')} data-arcade-confirm="">
            {t('confirm_button')}
          </button>
        </CallbackFrame>
      );
    case 'loading':
      return <CallbackFrame view="loading" title={t('connecting_title')} />;
    case 'handover':
      return (
        <CallbackFrame view="confirm" title={t('connecting_title')}>
          <p>{t('return_to_app_hint')}</p>
        </CallbackFrame>
      );
    case 'success':
      return (
        <CallbackFrame view="success" title={t('success_title')}>
          <p>{t('success_description', { name: ARCADE_NAME })}</p>
          <p className="account-small">{desktop ? t('return_to_app_hint') : t('close_tab_hint')}</p>
        </CallbackFrame>
      );
    default:
      return (
        <CallbackFrame view="error" title={t('error_title')}>
          <p>{t('error_description')}</p>
          <p className="account-small">{t('error_try_again_hint')}</p>
          <button type="button" className="btn btn-outline account-submit" onClick={tryAgain} data-callback-try-again="">
            {t('try_again')}
          </button>
        </CallbackFrame>
      );
  }
}
