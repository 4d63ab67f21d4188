/**
 * Per-feature dismissal flags in the window's local storage ("pexalo-user-preferences-{name}" = "true").
 * A missing key, another value or a failing read counts as not dismissed.
 */
export const dismissalKey = (name: string) => `pexalo-user-preferences-${name}`;

export function isDismissed(name: string): boolean {
  try {
    return window.localStorage.getItem(dismissalKey(name)) === 'true';
  } catch {
    return false;
  }
}

export function setDismissed(name: string, dismissed = true): void {
  try {
    if (dismissed) window.localStorage.setItem(dismissalKey(name), 'true');
    else window.localStorage.removeItem(dismissalKey(name));
  } catch (error) {
    console.error('Failed to store a dismissal flag:', error);
  }
}
