/**
 * What a page knows about where it runs: inside the desktop shell or in a plain browser, in which window,
 * on which platform, and the two ways out to the user's browser. Every page that calls native commands
 * tests `isDesktopShell` first.
 */
import { invoke, isDesktopShell, isMainWindow } from '../bridge';
import { productionWebAppUrl } from '../lib/api/environments';

export { isDesktopShell, isMainWindow };

export type Platform = 'ios' | 'android' | 'macos' | 'windows' | 'linux' | 'unknown';

/** The platform named by a user agent text (the page's own by default). */
export function getPlatform(userAgent: string = typeof navigator === 'undefined' ? '' : navigator.userAgent): Platform {
  const ua = userAgent.toLowerCase();
  if (ua.includes('iphone') || ua.includes('ipad') || ua.includes('ipod')) return 'ios';
  if (ua.includes('android')) return 'android';
  if (ua.includes('mac')) return 'macos';
  if (ua.includes('win')) return 'windows';
  if (ua.includes('linux')) return 'linux';
  return 'unknown';
}

export function isMobile(): boolean {
  const platform = getPlatform();
  return platform === 'ios' || platform === 'android';
}

export function isMac(): boolean {
  return getPlatform() === 'macos';
}

/** Browser sign-in through the desktop app, recording controls and desktop settings exist only in the shell. */
export const hasDeviceAuth = (): boolean => isDesktopShell();
export const hasRecordingControls = (): boolean => isDesktopShell();
export const hasDesktopSettings = (): boolean => isDesktopShell();

function openInBrowser(url: string): void {
  if (/^(mailto|tel):/i.test(url)) {
    window.location.href = url;
  } else {
    window.open(url, '_blank', 'noopener,noreferrer');
  }
}

/**
 * Opens an outside address: in the shell through the user's browser (`open_browser`); in a browser a
 * "mailto:" or "tel:" address replaces the page's location and anything else opens in a new context
 * without opener or referrer.
 */
export async function openExternalUrl(url: string): Promise<void> {
  if (isDesktopShell()) {
    try {
      await invoke('open_browser', { url });
    } catch (error) {
      console.error('Failed to open external URL:', error);
    }
    return;
  }
  try {
    openInBrowser(url);
  } catch (error) {
    console.error('Failed to open external URL:', error);
    openInBrowser(url);
  }
}

/** The web application's address: the page's origin in a browser, the native side's in the shell. */
export async function getWebAppBaseUrl(): Promise<string> {
  try {
    if (!isDesktopShell()) return window.location.origin;
    try {
      const url = await invoke<unknown>('get_web_app_base_url');
      if (typeof url === 'string' && url !== '') return url;
      console.warn('get_web_app_base_url gave no address; using the production address');
    } catch (error) {
      console.warn('get_web_app_base_url failed; using the production address:', error);
    }
    return productionWebAppUrl();
  } catch (error) {
    console.error('Error getting web app base URL:', error);
    return productionWebAppUrl();
  }
}
