/**
 * The permission set-up: each window's `DesktopAppWrapper` checks the microphone and screen-recording
 * permissions once per sign-in and, when one is missing, opens `PermissionSetupGuide`, which asks for
 * them step by step. With both granted, meeting detection starts
 * (`start_mic_monitoring_after_permissions`).
 */
import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke } from '../bridge';
import { useTranslations } from './LocaleProvider';

export const PERMISSION_CHECK_TIMEOUT_MS = 1000;
export const GUIDE_REQUEST_DELAY_MS = 500;
export const SCREEN_REQUEST_SETTLE_MS = 1000;
export const GUIDE_OPEN_COMPLETE_MS = 1500;
export const GUIDE_REQUEST_COMPLETE_MS = 2000;

export interface PermissionCheck {
  granted: boolean;
  timedOut: boolean;
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * The microphone permission within `limit` ms. No answer in time counts as not granted and timed out (the
 * system's prompt is then usually on screen); a failing command as not granted.
 */
export async function checkPermissionsWithTimeout(limit: number = PERMISSION_CHECK_TIMEOUT_MS): Promise<PermissionCheck> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<PermissionCheck>((resolve) => {
    timer = setTimeout(() => resolve({ granted: false, timedOut: true }), limit);
  });
  const answer = invoke<unknown>('check_microphone_permission').then(
    (granted): PermissionCheck => ({ granted: granted === true, timedOut: false }),
    (): PermissionCheck => ({ granted: false, timedOut: false }),
  );
  try {
    return await Promise.race([answer, timeout]);
  } finally {
    clearTimeout(timer);
  }
}

/** Both permissions; screen recording is asked only when the microphone is granted. A failure gives both false. */
export async function checkAllPermissions(): Promise<{ microphone: boolean; screenCapture: boolean }> {
  try {
    const microphone = (await invoke<unknown>('check_microphone_permission')) === true;
    const screenCapture = microphone && (await invoke<unknown>('check_screen_capture_permission')) === true;
    return { microphone, screenCapture };
  } catch {
    return { microphone: false, screenCapture: false };
  }
}

export interface PermissionFlowInput {
  isAuthenticated: boolean;
  isRecording: boolean;
  /** Reports a failed start of meeting detection to the user. */
  onStartFailure: (error: unknown) => void;
}

export interface PermissionFlow {
  showPermissionGuide: boolean;
  hasShownPermissionGuide: boolean;
  closeGuide: () => void;
  handlePermissionGranted: () => Promise<void>;
}

export function usePermissionSetupFlow({ isAuthenticated, isRecording, onStartFailure }: PermissionFlowInput): PermissionFlow {
  const [showPermissionGuide, setShowPermissionGuide] = useState(false);
  const [hasShownPermissionGuide, setHasShownPermissionGuide] = useState(false);
  const hasCheckedPermissions = useRef(false);
  const wasAuthenticated = useRef(isAuthenticated);
  const reportFailure = useRef(onStartFailure);
  reportFailure.current = onStartFailure;

  const startMonitoring = useCallback(async () => {
    try {
      await invoke('start_mic_monitoring_after_permissions');
    } catch (error) {
      console.error('Failed to start mic monitoring after permissions:', error);
      reportFailure.current(error);
    }
  }, []);

  // A sign-in starts the flow afresh.
  useEffect(() => {
    if (isAuthenticated && !wasAuthenticated.current) {
      hasCheckedPermissions.current = false;
      setHasShownPermissionGuide(false);
    }
    wasAuthenticated.current = isAuthenticated;
  }, [isAuthenticated]);

  useEffect(() => {
    if (hasCheckedPermissions.current || !isAuthenticated || isRecording) return;
    if (!hasShownPermissionGuide) {
      hasCheckedPermissions.current = true;
      void (async () => {
        try {
          const first = await checkPermissionsWithTimeout();
          if (!first.granted || first.timedOut) {
            setShowPermissionGuide(true);
            setHasShownPermissionGuide(true);
            return;
          }
          const all = await checkAllPermissions();
          if (all.screenCapture) {
            await startMonitoring();
          } else {
            setShowPermissionGuide(true);
          }
          setHasShownPermissionGuide(true);
        } catch (error) {
          console.error('[PermissionSetup] permission check failed:', error);
          setShowPermissionGuide(true);
          setHasShownPermissionGuide(true);
        }
      })();
    } else {
      // Signed in again after this wrapper had opened the guide: start quietly when all is granted.
      void (async () => {
        const all = await checkAllPermissions();
        if (all.microphone && all.screenCapture) await startMonitoring();
      })();
    }
  }, [isAuthenticated, hasShownPermissionGuide, isRecording, startMonitoring]);

  const closeGuide = useCallback(() => setShowPermissionGuide(false), []);

  return { showPermissionGuide, hasShownPermissionGuide, closeGuide, handlePermissionGranted: startMonitoring };
}

type Step = 1 | 2 | 3;

export interface PermissionSetupGuideProps {
  open: boolean;
  onClose: () => void;
  onPermissionGranted: () => void | Promise<void>;
}

/** The set-up guide: a modal with three steps; it closes itself once both permissions are granted. */
export function PermissionSetupGuide({ open, onClose, onPermissionGranted }: PermissionSetupGuideProps) {
  const t = useTranslations('permissions');
  const [step, setStep] = useState<Step>(1);
  const [isRequestingPermission, setIsRequestingPermission] = useState(false);
  // Counts finished requests, so that the next automatic request is scheduled after every answer even
  // when the flag's rise and fall are drawn in one update.
  const [finishedRequests, setFinishedRequests] = useState(0);
  const [microphonePermissionGranted, setMicrophoneGranted] = useState(false);
  const [screenCapturePermissionGranted, setScreenCaptureGranted] = useState(false);
  const live = useRef(true);
  const finish = useRef({ onClose, onPermissionGranted });
  finish.current = { onClose, onPermissionGranted };

  const complete = useCallback((delay: number) => {
    setTimeout(() => {
      if (!live.current) return;
      void finish.current.onPermissionGranted();
      finish.current.onClose();
    }, delay);
  }, []);

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  // Each opening starts at step 1 and finds the step from the current grants.
  useEffect(() => {
    if (!open) return;
    let active = true;
    setStep(1);
    void (async () => {
      try {
        const microphone = (await invoke<unknown>('check_microphone_permission')) === true;
        if (!active) return;
        setMicrophoneGranted(microphone);
        if (!microphone) return;
        const screen = (await invoke<unknown>('check_screen_capture_permission')) === true;
        if (!active) return;
        setScreenCaptureGranted(screen);
        if (screen) {
          setStep(3);
          complete(GUIDE_OPEN_COMPLETE_MS);
        } else {
          setStep(2);
        }
      } catch (error) {
        console.error('[PermissionSetupGuide] permission check failed:', error);
        if (active) setStep(1);
      }
    })();
    return () => {
      active = false;
    };
  }, [open, complete]);

  const requestMicrophone = useCallback(async () => {
    setIsRequestingPermission(true);
    try {
      await invoke('trigger_microphone_permission_request');
      const granted = (await invoke<unknown>('check_microphone_permission')) === true;
      if (granted) {
        setMicrophoneGranted(true);
        setStep(2);
      } else {
        console.log('[PermissionSetupGuide] microphone permission denied');
      }
    } catch (error) {
      console.error('[PermissionSetupGuide] microphone step failed:', error);
    } finally {
      setIsRequestingPermission(false);
      setFinishedRequests((n) => n + 1);
    }
  }, []);

  const requestScreenCapture = useCallback(async () => {
    setIsRequestingPermission(true);
    try {
      await invoke('trigger_screen_capture_permission_request');
      await sleep(SCREEN_REQUEST_SETTLE_MS);
      const granted = (await invoke<unknown>('check_screen_capture_permission')) === true;
      if (granted) {
        setScreenCaptureGranted(true);
        setStep(3);
        complete(GUIDE_REQUEST_COMPLETE_MS);
      } else {
        console.log('[PermissionSetupGuide] screen recording permission denied');
      }
    } catch (error) {
      console.error('[PermissionSetupGuide] screen recording step failed:', error);
    } finally {
      setIsRequestingPermission(false);
      setFinishedRequests((n) => n + 1);
    }
  }, [complete]);

  // Automatic requests, 500 ms after opening and after every change; a newer change cancels the wait.
  useEffect(() => {
    if (!open || isRequestingPermission) return;
    const timer = setTimeout(() => {
      if (step === 1 && !microphonePermissionGranted) void requestMicrophone();
      else if (step === 2 && microphonePermissionGranted && !screenCapturePermissionGranted) void requestScreenCapture();
    }, GUIDE_REQUEST_DELAY_MS);
    return () => clearTimeout(timer);
  }, [
    open,
    step,
    microphonePermissionGranted,
    screenCapturePermissionGranted,
    isRequestingPermission,
    finishedRequests,
    requestMicrophone,
    requestScreenCapture,
  ]);

  if (!open) return null;

  const openSettings = (command: 'open_microphone_settings' | 'open_screen_capture_settings') => {
    invoke(command).catch((error: unknown) => console.error(`[PermissionSetupGuide] ${command} failed:`, error));
  };

  const steps: Array<{ n: Step; title: string; description: string; done: boolean }> = [
    { n: 1, title: t('microphone_title'), description: t('microphone_description'), done: microphonePermissionGranted },
    {
      n: 2,
      title: t('screen_capture_title'),
      description: t('screen_capture_description'),
      done: screenCapturePermissionGranted,
    },
    {
      n: 3,
      title: t('setup_complete_title'),
      description: t('setup_complete_description'),
      done: microphonePermissionGranted && screenCapturePermissionGranted,
    },
  ];

  return (
    <div className="permission-guide-backdrop">
      <div className="permission-guide" role="dialog" aria-modal="true" aria-labelledby="permission-guide-title" data-step={step}>
        <div className="permission-guide-head">
          <div className="permission-guide-icon" aria-hidden="true">
            <svg viewBox="0 0 24 24" width="24" height="24" fill="none" stroke="currentColor" strokeWidth="2">
              <rect x="9" y="2" width="6" height="12" rx="3" />
              <path d="M5 10a7 7 0 0 0 14 0M12 17v5" />
            </svg>
          </div>
          <h2 id="permission-guide-title">{t('setup_title')}</h2>
          <p>{t('setup_description')}</p>
        </div>
        <ol className="permission-guide-steps">
          {steps.map((s) => {
            const current = s.n === step && !s.done;
            return (
              <li
                key={s.n}
                className={`permission-step${current ? ' permission-step-current' : ''}${s.done ? ' permission-step-done' : ''}`}
                data-step={s.n}
              >
                <span className="permission-step-number">{s.done ? '✓' : s.n}</span>
                <div>
                  <div className="permission-step-title">{s.title}</div>
                  <div className="permission-step-description">{s.description}</div>
                  {current && s.n === 1 && (
                    <button type="button" className="permission-step-link" onClick={() => openSettings('open_microphone_settings')}>
                      {t('open_microphone_settings')}
                    </button>
                  )}
                  {current && s.n === 2 && (
                    <button
                      type="button"
                      className="permission-step-link"
                      onClick={() => openSettings('open_screen_capture_settings')}
                    >
                      {t('open_screen_capture_settings')}
                    </button>
                  )}
                </div>
              </li>
            );
          })}
        </ol>
      </div>
    </div>
  );
}
