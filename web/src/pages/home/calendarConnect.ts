/**
 * Connecting a calendar from the home page: the service gives the provider's authorization address, which
 * opens in the user's browser (in the shell) or a centred popup (in a browser). While the user authorizes,
 * the current user is reloaded every 3 s; waiting ends when the user has a calendar, after 5 minutes, on
 * cancel, on a failure, or when the page goes away.
 */
import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke, isDesktopShell } from '../../bridge';
import { apiClient } from '../../lib/api';
import { CURRENT_USER_KEY, callApi, invalidateApiData } from '../../lib/data';
import { captureError } from '../../lib/errorReporting';

export type CalendarProvider = 'google' | 'outlook';

export const CONNECT_USER_POLL_MS = 3000;
export const CONNECT_WAIT_LIMIT_MS = 300_000;
export const POPUP_CHECK_MS = 500;
const POPUP_WIDTH = 600;
const POPUP_HEIGHT = 800;
/** A second stop this soon after the first is the same stop. */
const STOP_DEBOUNCE_MS = 100;

export interface CalendarConnect {
  /** The provider being connected, from the click until waiting ends. */
  provider: CalendarProvider | null;
  failed: boolean;
  connect: (provider: CalendarProvider) => void;
  cancel: () => void;
}

function openPopup(url: string): Window | null {
  const left = Math.max(0, Math.round(window.screenX + (window.outerWidth - POPUP_WIDTH) / 2));
  const top = Math.max(0, Math.round(window.screenY + (window.outerHeight - POPUP_HEIGHT) / 2));
  return window.open(url, 'calendar-connect', `width=${POPUP_WIDTH},height=${POPUP_HEIGHT},left=${left},top=${top}`);
}

export function useCalendarConnect(hasCalendar: boolean): CalendarConnect {
  const [provider, setProvider] = useState<CalendarProvider | null>(null);
  const [failed, setFailed] = useState(false);
  const timers = useRef<Array<ReturnType<typeof setInterval>>>([]);
  const attempt = useRef(0);
  const lastStop = useRef(Number.NEGATIVE_INFINITY);

  const clearTimers = () => {
    for (const timer of timers.current) clearInterval(timer);
    timers.current = [];
  };

  const stop = useCallback(() => {
    const now = Date.now();
    if (now - lastStop.current < STOP_DEBOUNCE_MS) return;
    lastStop.current = now;
    attempt.current += 1;
    clearTimers();
    setProvider(null);
  }, []);

  useEffect(() => {
    if (hasCalendar && provider) stop();
  }, [hasCalendar, provider, stop]);

  useEffect(
    () => () => {
      attempt.current += 1;
      clearTimers();
    },
    [],
  );

  const connect = useCallback(
    (chosen: CalendarProvider) => {
      const mine = ++attempt.current;
      setFailed(false);
      setProvider(chosen);
      const source = isDesktopShell() ? 'desktop' : 'web';
      void (async () => {
        try {
          const answer = await callApi(() =>
            chosen === 'google'
              ? apiClient.calendar.calendarOauthRequestGoogleCreate({ source })
              : apiClient.calendar.calendarOauthRequestOutlookCreate({ source }),
          );
          if (attempt.current !== mine) return;
          const url = String((answer as { authorization_url?: unknown }).authorization_url ?? '');
          if (!url) throw new Error('No authorization address received');
          timers.current.push(setInterval(() => void invalidateApiData(CURRENT_USER_KEY), CONNECT_USER_POLL_MS));
          timers.current.push(setTimeout(stop, CONNECT_WAIT_LIMIT_MS));
          if (source === 'desktop') {
            await invoke('open_browser', { url });
          } else {
            const popup = openPopup(url);
            if (popup) {
              const check = setInterval(() => {
                if (!popup.closed) return;
                clearInterval(check);
                void invalidateApiData(CURRENT_USER_KEY);
              }, POPUP_CHECK_MS);
              timers.current.push(check);
            }
          }
        } catch (error) {
          if (attempt.current !== mine) return;
          captureError(error, { level: 'error', tags: { operation: 'calendar-connect' } });
          setFailed(true);
          stop();
        }
      })();
    },
    [stop],
  );

  return { provider, failed, connect, cancel: stop };
}
