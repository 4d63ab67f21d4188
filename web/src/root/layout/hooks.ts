/**
 * What the frame does while it is mounted in the desktop shell: follow the ask panel's hand-over to
 * "/ask-pexalo", and tell the native side whether the ask panel is restricted for this user.
 */
import { useEffect } from 'react';
import { invoke, isDesktopShell, listen } from '../../bridge';
import type { CurrentUser } from '../../lib/api/types';
import { normalizePath } from '../routeTable';
import { navigate } from '../router';
import { askPanelRestricted } from './navigation';

export const NAVIGATE_TO_ASK_EVENT = 'navigate-to-ask-pexalo';

export function useAskHandOver(): void {
  useEffect(() => {
    if (!isDesktopShell()) return;
    return listen(NAVIGATE_TO_ASK_EVENT, () => {
      if (normalizePath(window.location.pathname) !== '/ask-pexalo') navigate('/ask-pexalo');
    });
  }, []);
}

/** Sends the restriction once the user has loaded without error, and again whenever the record changes. */
export function useAskPanelRestriction(user: CurrentUser | undefined, error: unknown): void {
  useEffect(() => {
    if (!isDesktopShell() || !user || error) return;
    invoke('set_ask_pexalo_panel_restriction', { restricted: askPanelRestricted(user) }).catch((failure: unknown) => {
      console.error('Failed to set Ask Pexalo panel restriction:', failure);
    });
  }, [user, error]);
}
