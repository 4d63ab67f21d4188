/**
 * The notification panel's card. The native side emits one of four payload events just before it shows
 * the panel; the card slides in, counts down 15 s while the pointer is not over it (the page's own
 * pointer events and the native "native-mouse-enter"/"native-mouse-exit"), and offers one action.
 * A close slides the card out and hides the panel 300 ms later; a rightward swipe of 150 px closes it.
 *
 * Timers: the countdown interval, the 500 ms countdown start, the 300 ms hide after a close, the
 * slide-in frame and the ready signal are all cancelled on unmount; a new payload cancels every pending
 * one, and a close cancels the countdown and a pending countdown start, so no earlier card's timer acts
 * on a later card.
 */
import { useCallback, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import { invoke, listen } from '../../bridge';

export const COUNTDOWN_MS = 15000;
export const COUNTDOWN_DELAY_MS = 500;
export const CLOSE_DELAY_MS = 300;
export const READY_DELAY_MS = 100;
export const TICK_MS = 100;
export const SWIPE_CLOSE_PX = 150;

export interface NotificationPayload {
  title?: string;
  appName?: string;
  isMeetingEnd?: boolean;
  isAutoPauseReminder?: boolean;
  isSilenceWarning?: boolean;
}

export type CardKind = 'silence' | 'autoPause' | 'meetingEnd' | 'meeting';

export const PAYLOAD_EVENTS = [
  'show-notification-native',
  'show-meeting-end-notification-native',
  'show-auto-pause-reminder-native',
  'show-silence-warning-native',
] as const;

/** Silence warning first, then auto-pause reminder, then meeting ended, else meeting detected. */
export function cardKind(payload: NotificationPayload): CardKind {
  if (payload.isSilenceWarning === true) return 'silence';
  if (payload.isAutoPauseReminder === true) return 'autoPause';
  if (payload.isMeetingEnd === true) return 'meetingEnd';
  return 'meeting';
}

interface CardTexts {
  title: string;
  subtitle: string;
  button: string;
  busyButton: string | null;
  command: string;
  errorLabel: string;
}

function cardTexts(kind: CardKind, payload: NotificationPayload, t: (key: string) => string): CardTexts {
  switch (kind) {
    case 'silence':
      return {
        title: t('silence_warning_title'),
        subtitle: t('silence_warning_subtitle'),
        button: t('silence_warning_action'),
        busyButton: null,
        command: 'show_main_window',
        errorLabel: 'Error in handleOpenPexalo:',
      };
    case 'autoPause':
    case 'meetingEnd':
      return {
        title: t(kind === 'autoPause' ? 'auto_pause_reminder_title' : 'meeting_ended_title'),
        subtitle: t(kind === 'autoPause' ? 'auto_pause_reminder_subtitle' : 'meeting_ended_subtitle'),
        button: t('finalize_meeting'),
        busyButton: t('finalizing_meeting'),
        command: 'stop_recording',
        errorLabel: 'Error in handleFinalizeMeeting:',
      };
    default:
      return {
        title: t(payload.title ?? ''),
        subtitle: payload.appName ?? '',
        button: t('start_note_taking'),
        busyButton: t('starting_note_taking'),
        command: 'handle_start_recording_from_notification',
        errorLabel: 'Error in handleStartRecording:',
      };
  }
}

function PexaloLogo({ label }: { label: string }) {
  return (
    <svg className="notification-logo" width="26" height="26" viewBox="0 0 26 26" role="img" aria-label={label}>
      <rect width="26" height="26" rx="6" fill="#F97316" />
      <path d="M8 19V7h6a4 4 0 0 1 0 8h-6" fill="none" stroke="#fff" strokeWidth="2.4" strokeLinecap="round" />
    </svg>
  );
}

export function NotificationCard({ t }: { t: (key: string) => string }) {
  const [payload, setPayload] = useState<NotificationPayload | null>(null);
  const [visible, setVisible] = useState(false);
  const [closing, setClosing] = useState(false);
  const [hovered, setHoveredState] = useState(false);
  const [busy, setBusyState] = useState(false);
  const [progress, setProgress] = useState(0);
  const [dragging, setDragging] = useState(false);
  const [dragOffset, setDragOffset] = useState(0);

  // Mirrors of the state for event handlers and timers.
  const payloadRef = useRef<NotificationPayload | null>(null);
  const visibleRef = useRef(false);
  const hoveredRef = useRef(false);
  const busyRef = useRef(false);
  const draggingRef = useRef(false);
  const dragStartRef = useRef(0);
  const dragOffsetRef = useRef(0);
  const mountedRef = useRef(false);

  // Countdown bookkeeping, wall-clock milliseconds.
  const startTimeRef = useRef(0);
  const hoveredTotalRef = useRef(0);
  const hoverStartRef = useRef(0);

  const countdownRef = useRef<ReturnType<typeof setInterval> | null>(null);
  const countdownStartRef = useRef<ReturnType<typeof setTimeout> | null>(null);
  const closeTimerRef = useRef<ReturnType<typeof setTimeout> | null>(null);
  const frameRef = useRef<number | null>(null);

  const setBusy = (value: boolean) => {
    busyRef.current = value;
    setBusyState(value);
  };
  const setShown = (value: boolean) => {
    visibleRef.current = value;
    setVisible(value);
  };

  const stopCountdown = () => {
    if (countdownRef.current !== null) clearInterval(countdownRef.current);
    countdownRef.current = null;
  };
  const cancelPending = () => {
    stopCountdown();
    if (countdownStartRef.current !== null) clearTimeout(countdownStartRef.current);
    countdownStartRef.current = null;
    if (closeTimerRef.current !== null) clearTimeout(closeTimerRef.current);
    closeTimerRef.current = null;
    if (frameRef.current !== null) cancelAnimationFrame(frameRef.current);
    frameRef.current = null;
  };

  /** Everything but the payload and the visible mark back to its start. */
  const reset = useCallback(() => {
    stopCountdown();
    setProgress(0);
    hoveredRef.current = false;
    setHoveredState(false);
    draggingRef.current = false;
    setDragging(false);
    dragOffsetRef.current = 0;
    setDragOffset(0);
    dragStartRef.current = 0;
    setClosing(false);
    setBusy(false);
    startTimeRef.current = 0;
    hoveredTotalRef.current = 0;
    hoverStartRef.current = 0;
  }, []);

  const close = useCallback(() => {
    setClosing(true);
    setShown(false);
    stopCountdown();
    if (countdownStartRef.current !== null) clearTimeout(countdownStartRef.current);
    countdownStartRef.current = null;
    if (closeTimerRef.current !== null) clearTimeout(closeTimerRef.current);
    closeTimerRef.current = setTimeout(() => {
      closeTimerRef.current = null;
      void invoke('close_notification_panel');
      reset();
    }, CLOSE_DELAY_MS);
  }, [reset]);

  const startCountdown = useCallback(() => {
    reset();
    startTimeRef.current = Date.now();
    countdownRef.current = setInterval(() => {
      const now = Date.now();
      let elapsed = now - startTimeRef.current - hoveredTotalRef.current;
      if (hoverStartRef.current !== 0) elapsed -= now - hoverStartRef.current;
      const next = Math.min((elapsed / COUNTDOWN_MS) * 100, 100);
      setProgress(next);
      if (next >= 100) {
        stopCountdown();
        close();
      }
    }, TICK_MS);
  }, [reset, close]);

  const setHovered = useCallback((value: boolean) => {
    if (hoveredRef.current === value) return;
    hoveredRef.current = value;
    setHoveredState(value);
    if (!payloadRef.current || !visibleRef.current) return;
    if (value) {
      hoverStartRef.current = Date.now();
    } else if (hoverStartRef.current !== 0) {
      hoveredTotalRef.current += Date.now() - hoverStartRef.current;
      hoverStartRef.current = 0;
    }
  }, []);

  const showPayload = useCallback(
    (next: unknown) => {
      cancelPending();
      reset();
      const stored: NotificationPayload = next && typeof next === 'object' ? (next as NotificationPayload) : {};
      payloadRef.current = stored;
      setPayload(stored);
      frameRef.current = requestAnimationFrame(() => {
        frameRef.current = null;
        setShown(true);
      });
      countdownStartRef.current = setTimeout(() => {
        countdownStartRef.current = null;
        startCountdown();
      }, COUNTDOWN_DELAY_MS);
    },
    [reset, startCountdown],
  );

  // Mount: page styles, set-up, listeners, then the ready signal.
  useEffect(() => {
    mountedRef.current = true;
    document.body.style.overflow = 'hidden';
    document.body.style.margin = '0';
    document.body.style.padding = '0';
    document.documentElement.style.overflow = 'hidden';
    invoke('init_notification_panel').catch((error: unknown) => {
      console.error('[NotificationPage] Failed to set the panel up:', error);
    });
    const unlisten = [
      ...PAYLOAD_EVENTS.map((name) => listen(name, showPayload)),
      listen('recording-silence-recovered', () => {
        if (visibleRef.current && payloadRef.current?.isSilenceWarning === true) close();
      }),
      listen('native-mouse-enter', () => setHovered(true)),
      listen('native-mouse-exit', () => setHovered(false)),
    ];
    const ready = setTimeout(() => {
      if (!mountedRef.current) return;
      invoke('notification_react_ready').catch((error: unknown) => {
        console.error('[NotificationPage] Failed to signal ready state:', error);
      });
    }, READY_DELAY_MS);
    return () => {
      mountedRef.current = false;
      clearTimeout(ready);
      for (const off of unlisten) off();
      cancelPending();
    };
  }, [showPayload, close, setHovered]);

  // Swipe: moves and the release are followed on the whole document while dragging.
  useEffect(() => {
    if (!dragging) return;
    const onMove = (event: MouseEvent) => {
      const offset = event.clientX - dragStartRef.current;
      if (offset >= 0) {
        dragOffsetRef.current = offset;
        setDragOffset(offset);
      }
    };
    const onUp = () => {
      const offset = dragOffsetRef.current;
      draggingRef.current = false;
      setDragging(false);
      if (offset >= SWIPE_CLOSE_PX) {
        close();
      } else {
        dragOffsetRef.current = 0;
        setDragOffset(0);
      }
    };
    document.addEventListener('mousemove', onMove);
    document.addEventListener('mouseup', onUp);
    return () => {
      document.removeEventListener('mousemove', onMove);
      document.removeEventListener('mouseup', onUp);
    };
  }, [dragging, close]);

  const onPress = (event: ReactMouseEvent) => {
    event.preventDefault();
    draggingRef.current = true;
    dragStartRef.current = event.clientX;
    dragOffsetRef.current = 0;
    setDragOffset(0);
    setDragging(true);
  };

  if (!payload) return <div className="notification-root" data-notification-window />;

  const kind = cardKind(payload);
  const texts = cardTexts(kind, payload, t);
  const hasBusyState = texts.busyButton !== null;

  const onAction = async () => {
    if (hasBusyState) {
      if (busyRef.current) return;
      setBusy(true);
    }
    try {
      await invoke(texts.command);
      close();
    } catch (error) {
      console.error(texts.errorLabel, error);
      if (hasBusyState) setBusy(false);
    }
  };

  const transition = dragging
    ? 'none'
    : closing
      ? 'transform 0.3s ease-in-out, opacity 0.3s ease-out'
      : 'transform 0.3s cubic-bezier(0.34, 1.56, 0.64, 1), opacity 0.3s ease-out';

  return (
    <div className="notification-root" data-notification-window>
      <div
        className="notification-card"
        data-kind={kind}
        data-visible={visible ? 'true' : 'false'}
        style={{
          transform: visible ? `translateX(${dragOffset}px)` : 'translateX(100%)',
          opacity: visible ? 1 : 0,
          transition,
        }}
        onMouseEnter={() => setHovered(true)}
        onMouseLeave={() => setHovered(false)}
        onMouseDown={onPress}
      >
        <button
          type="button"
          className="notification-close"
          aria-label="close"
          style={{ transform: hovered ? 'scale(1)' : 'scale(0.9)', opacity: hovered ? 1 : 0 }}
          onClick={close}
        >
          <svg width="12" height="12" viewBox="0 0 12 12" aria-hidden="true">
            <path d="M2 2l8 8M10 2l-8 8" stroke="currentColor" strokeWidth="1.5" strokeLinecap="round" />
          </svg>
        </button>
        <div className="notification-body">
          <div className="notification-row">
            <div className="notification-text">
              <PexaloLogo label={t('pexalo_logo_alt')} />
              <div>
                <div className="notification-title">{texts.title}</div>
                <div className="notification-subtitle">{texts.subtitle}</div>
              </div>
            </div>
            <button
              type="button"
              className="notification-action"
              disabled={busy}
              onClick={() => void onAction()}
            >
              {busy && texts.busyButton !== null ? texts.busyButton : texts.button}
            </button>
          </div>
          <div className="notification-progress-track">
            <div className="notification-progress" style={{ width: `${progress}%` }} />
          </div>
        </div>
      </div>
    </div>
  );
}
