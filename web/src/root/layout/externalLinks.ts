/**
 * Opening addresses outside the application. In the desktop shell every one goes to the user's browser
 * or mail program through `open_browser`; in a browser "mailto:" and "tel:" navigate the window and the
 * rest open in a new tab.
 */
import { invoke, isDesktopShell } from '../../bridge';
import { getMarketingUrl, supportAddresses, type MarketingPage } from '../../lib/api/environments';

export async function openExternal(url: string): Promise<void> {
  if (isDesktopShell()) {
    await invoke('open_browser', { url });
    return;
  }
  if (/^(mailto|tel):/i.test(url)) {
    window.location.href = url;
    return;
  }
  window.open(url, '_blank', 'noopener,noreferrer');
}

export const helpCenterUrl = (locale: string) => `${supportAddresses().helpCenter}/${encodeURIComponent(locale)}/help`;
export const supportMailto = () => `mailto:${supportAddresses().supportEmail}`;
export const feedbackMailto = () => `mailto:${supportAddresses().feedbackEmail}`;
export const marketingUrl = (page: MarketingPage) => getMarketingUrl(page);

/** Opens an address and writes a failure to the console; the frame's links never throw. */
export function openExternalLogged(url: string): void {
  openExternal(url).catch((error: unknown) => console.error('Failed to open link:', error));
}
