/** Popups of outside sign-in and authorization pages: 600 by 800 px, centred over the calling window. */

export const AUTH_POPUP_WIDTH = 600;
export const AUTH_POPUP_HEIGHT = 800;

/** The features of a popup of the given size centred over `win`. */
export function centredPopupFeatures(width: number, height: number, win: Window = window): string {
  const left = Math.max(0, Math.round(win.screenX + (win.outerWidth - width) / 2));
  const top = Math.max(0, Math.round(win.screenY + (win.outerHeight - height) / 2));
  return `width=${width},height=${height},left=${left},top=${top}`;
}

/** Opens `url` in a centred authorization popup named `name`. */
export function openAuthPopup(url: string, name: string): Window | null {
  return window.open(url, name, centredPopupFeatures(AUTH_POPUP_WIDTH, AUTH_POPUP_HEIGHT));
}
