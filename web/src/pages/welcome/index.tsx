/**
 * Route "/welcome", after registering in a browser: the offer of the desktop application for the
 * browser's system, or carrying on in the browser to `redirectTo` (else "/").
 */
import { AccountFrame } from '../../components/account/AccountFrame';
import { Check, Download, Mic } from '../../components/icons';
import { getMarketingUrl } from '../../lib/api';
import { useTranslations } from '../../root/LocaleProvider';
import { navigate, useQueryParam } from '../../root/router';
import { safeRedirectPath } from '../auth-desktop/authError';

export type DesktopSystem = 'macos' | 'windows' | null;

/** The desktop system a browser runs on, as far as the download offer cares. */
export function desktopSystem(userAgent: string): DesktopSystem {
  if (/Macintosh|Mac OS X/.test(userAgent) && !/iPhone|iPad/.test(userAgent)) return 'macos';
  if (/Windows/.test(userAgent)) return 'windows';
  return null;
}

const FEATURES = ['no_bots', 'auto_notifications', 'headphones', 'online_or_in_person'] as const;

export default function WelcomePage() {
  const t = useTranslations('desktop_download_prompt');
  const redirectTo = useQueryParam('redirectTo');
  const system = desktopSystem(typeof navigator === 'undefined' ? '' : navigator.userAgent);
  const os = system === 'macos' ? 'macOS' : system === 'windows' ? 'Windows' : t('default_os');
  const proceed = () => navigate(safeRedirectPath(redirectTo), { replace: true });
  const download = () => {
    window.open(getMarketingUrl('downloadDesktop'), '_blank', 'noopener,noreferrer');
    proceed();
  };
  const downloadLabel =
    system === 'macos' ? t('download_macos') : system === 'windows' ? t('download_windows') : t('download_button');

  return (
    <AccountFrame eyebrow={t('welcome_message')} title={t('title', { os })} description={t('description_desktop')} view="welcome">
      <div className="account-welcome-picture" role="img" aria-label={t('picture_alt')}>
        <Mic size={48} aria-hidden />
      </div>
      <ul className="account-features">
        {FEATURES.map((feature) => (
          <li key={feature}>
            <Check size={16} aria-hidden />
            <span>{t(`features_desktop.${feature}`)}</span>
          </li>
        ))}
      </ul>
      <button type="button" className="btn btn-primary account-submit" onClick={download} data-welcome-download="">
        <Download size={16} aria-hidden />
        {downloadLabel}
      </button>
      <button type="button" className="btn btn-ghost account-submit" onClick={proceed} data-welcome-continue="">
        {t('continue_web')}
      </button>
    </AccountFrame>
  );
}
