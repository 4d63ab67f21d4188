/**
 * The desktop settings: start at login, the meeting indicator and meeting detection, read from the native
 * side each time the section is shown. A switch shows its new value only once its command succeeded; a
 * failure is logged and the switch keeps its value. Meeting detection shows whether a monitor runs now,
 * not the stored preference. Against a service on the local machine a notification test row is added.
 */
import { useCallback, useEffect, useId, useRef, useState } from 'react';
import { invoke } from '../../bridge';
import { Switch } from '../../components/switch/Switch';
import { useTranslations } from '../../root/LocaleProvider';
import { useToast } from '../../root/toasts';
import { VersionDisplay } from '../../root/version/VersionDisplay';

export const NOTIFICATION_TEST_DELAY_S = 2;
const TICK_MS = 1000;

type SwitchName = 'autoStart' | 'showIndicator' | 'autoDetect';

/** Whether an API address points at the local machine (the development service). */
export function isLocalServiceAddress(address: unknown): boolean {
  if (typeof address !== 'string') return false;
  let host: string;
  try {
    host = new URL(address).hostname;
  } catch {
    return address.includes('localhost');
  }
  return host === 'localhost' || host.endsWith('.localhost') || /^127(\.\d{1,3}){3}$/.test(host) || host === '[::1]';
}

/** How each switch is applied natively: the command for the new value and the line logged when it fails. */
const SWITCH_COMMANDS: Record<SwitchName, { command: (next: boolean) => [string, object?]; failure: string }> = {
  autoStart: { command: (next) => [next ? 'enable_auto_start' : 'disable_auto_start'], failure: 'Failed to toggle auto-start:' },
  showIndicator: { command: (next) => ['set_overlay_enabled', { enabled: next }], failure: 'Failed to toggle overlay:' },
  autoDetect: {
    command: (next) => [next ? 'start_mic_monitoring' : 'stop_mic_monitoring'],
    failure: 'Failed to toggle microphone monitoring:',
  },
};

const ROWS: Array<{ name: SwitchName; id: string; field: string; key: 'auto_start' | 'show_indicator' | 'auto_detect' }> = [
  { name: 'autoStart', id: 'auto-start', field: 'auto_start', key: 'auto_start' },
  { name: 'showIndicator', id: 'show-indicator', field: 'show_indicator', key: 'show_indicator' },
  { name: 'autoDetect', id: 'auto-detect', field: 'auto_detect', key: 'auto_detect' },
];

function NotificationTestRow() {
  const t = useTranslations('settings');
  const toast = useToast();
  const [running, setRunning] = useState(false);
  const [countdown, setCountdown] = useState(0);
  const timers = useRef<{ tick?: ReturnType<typeof setInterval>; fire?: ReturnType<typeof setTimeout> }>({});
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    const pending = timers.current;
    return () => {
      alive.current = false;
      clearInterval(pending.tick);
      clearTimeout(pending.fire);
    };
  }, []);

  const start = () => {
    if (running) return;
    setRunning(true);
    setCountdown(NOTIFICATION_TEST_DELAY_S);
    timers.current.tick = setInterval(() => {
      setCountdown((value) => {
        const next = Math.max(0, value - 1);
        if (next === 0) clearInterval(timers.current.tick);
        return next;
      });
    }, TICK_MS);
    timers.current.fire = setTimeout(() => {
      invoke('test_notification_native').then(
        () => undefined,
        (error: unknown) => {
          console.error('test_notification_native error', error);
          if (alive.current) {
            toast.showError(t('desktop_settings.notification_test_failed'), t('desktop_settings.notification_test_failed_message'));
          }
        },
      ).finally(() => {
        clearInterval(timers.current.tick);
        if (!alive.current) return;
        setRunning(false);
        setCountdown(0);
      });
    }, NOTIFICATION_TEST_DELAY_S * TICK_MS);
  };

  return (
    <div className="settings-row" data-settings-row="test-notification">
      <div className="settings-row-text">
        <div className="settings-row-title">{t('desktop_settings.test_notification')}</div>
        <div className="settings-row-description">{t('desktop_settings.test_notification_description')}</div>
      </div>
      <div className="settings-test">
        <button type="button" className="btn btn-primary btn-sm" disabled={running} onClick={start} data-notification-test="">
          {running ? t('desktop_settings.showing_notification_button', { timeLeft: countdown }) : t('desktop_settings.show_notification_button')}
        </button>
        {running && (
          <div className="settings-test-progress" aria-hidden>
            <div className="settings-test-progress-bar" style={{ width: `${((NOTIFICATION_TEST_DELAY_S - countdown) / NOTIFICATION_TEST_DELAY_S) * 100}%` }} />
          </div>
        )}
      </div>
    </div>
  );
}

export function DesktopSettings() {
  const t = useTranslations('settings');
  const idBase = useId();
  const [values, setValues] = useState<Record<SwitchName, boolean>>({ autoStart: false, showIndicator: false, autoDetect: false });
  const [loading, setLoading] = useState(true);
  const [showTest, setShowTest] = useState(false);
  const [busy, setBusy] = useState<ReadonlySet<SwitchName>>(new Set());
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    Promise.all([
      invoke<unknown>('is_auto_start_enabled'),
      invoke<unknown>('get_overlay_enabled'),
      invoke<unknown>('is_mic_monitoring_active'),
      invoke<unknown>('get_current_api_url'),
    ])
      .then(([autoStart, showIndicator, autoDetect, apiUrl]) => {
        if (!alive.current) return;
        setValues({ autoStart: autoStart === true, showIndicator: showIndicator === true, autoDetect: autoDetect === true });
        setShowTest(isLocalServiceAddress(apiUrl));
      })
      .catch((error: unknown) => console.error('Failed to load desktop settings:', error))
      .finally(() => {
        if (alive.current) setLoading(false);
      });
    return () => {
      alive.current = false;
    };
  }, []);

  const toggle = useCallback(async (name: SwitchName, next: boolean) => {
    const { command, failure } = SWITCH_COMMANDS[name];
    const [cmd, args] = command(next);
    setBusy((set) => new Set(set).add(name));
    try {
      await invoke(cmd, args);
      if (alive.current) setValues((previous) => ({ ...previous, [name]: next }));
    } catch (error) {
      console.error(failure, error);
    } finally {
      if (alive.current) {
        setBusy((set) => {
          const rest = new Set(set);
          rest.delete(name);
          return rest;
        });
      }
    }
  }, []);

  return (
    <section className="settings-section" data-settings-section="desktop">
      <h2 className="settings-heading">{t('desktop_settings.title')}</h2>
      <p className="settings-description">{t('desktop_settings.description')}</p>
      <hr className="settings-divider" />
      {ROWS.map((row, index) => {
        const labelId = `${idBase}-${row.id}-label`;
        const descriptionId = `${idBase}-${row.id}-description`;
        return (
          <div key={row.id}>
            {index > 0 && <hr className="settings-divider-soft" />}
            <div className="settings-row" data-settings-row={row.id}>
              <div className="settings-row-text">
                <div className="settings-row-title" id={labelId}>
                  {t(`desktop_settings.${row.key}`)}
                </div>
                <div className="settings-row-description" id={descriptionId}>
                  {t(`desktop_settings.${row.key}_description`)}
                </div>
              </div>
              <Switch
                id={row.id}
                name={row.field}
                checked={values[row.name]}
                disabled={row.name === 'autoStart' && (loading || busy.has('autoStart'))}
                aria-labelledby={labelId}
                aria-describedby={descriptionId}
                onCheckedChange={(next) => void toggle(row.name, next)}
              />
            </div>
          </div>
        );
      })}
      {showTest && (
        <>
          <hr className="settings-divider-soft" />
          <NotificationTestRow />
        </>
      )}
      <hr className="settings-divider-soft" />
      <VersionDisplay className="settings-version" />
    </section>
  );
}
