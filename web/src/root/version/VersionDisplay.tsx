/**
 * The version label ("Version 1.2.3", with the environment's name when it is not Production). Five quick
 * clicks (each within 2000 ms of the previous one) or holding the pointer on it for 1000 ms opens the
 * environment switcher.
 */
import { useEffect, useRef, useState } from 'react';
import { invoke } from '../../bridge';
import { Check, Globe } from '../../components/icons';
import { productionApiUrl } from '../../lib/api/environments';
import { getAppVersion } from '../../lib/appVersion';
import { useTranslations } from '../LocaleProvider';
import { asEnvironments, environmentName, environmentNote, switchEnvironment, type Environment } from './environment';
import './version.css';

export const CLICKS_TO_OPEN = 5;
export const CLICK_WINDOW_MS = 2000;
export const HOLD_TO_OPEN_MS = 1000;

const TONE: Record<string, string> = { Production: 'green', Staging: 'yellow' };

function EnvironmentSwitcher({
  current,
  environments,
  onClose,
  onEnvironmentChange,
}: {
  current: string;
  environments: readonly Environment[];
  onClose: () => void;
  onEnvironmentChange?: () => void;
}) {
  const t = useTranslations('desktop');
  const [switchingTo, setSwitchingTo] = useState<string | null>(null);

  const choose = async (name: string) => {
    if (switchingTo !== null) return;
    setSwitchingTo(name);
    try {
      await switchEnvironment(name, () => {
        onClose();
        onEnvironmentChange?.();
        window.location.reload();
      });
    } catch (error) {
      console.error('Failed to switch API environment:', error);
      setSwitchingTo(null);
    }
  };

  return (
    <div className="env-backdrop" data-environment-switcher="">
      <div className="env-card" role="dialog" aria-modal="true" aria-labelledby="env-title">
        <h2 id="env-title">{t('development_environment')}</h2>
        <p className="env-description">{t('switch_environments_description')}</p>
        <div className="env-list">
          {environments.map(([name, address]) => {
            const isCurrent = address === current;
            return (
              <button
                key={`${name}-${address}`}
                type="button"
                className={`env-option${isCurrent ? ' is-current' : ''}`}
                disabled={switchingTo !== null}
                data-environment={name}
                onClick={() => void choose(name)}
              >
                <span className={`env-icon env-icon-${TONE[name] ?? 'blue'}`}>
                  <Globe size={16} aria-hidden />
                </span>
                <span className="env-text">
                  <span className="env-name">{name}</span>
                  <span className="env-address">{address}</span>
                  <span className="env-note">{environmentNote(name)}</span>
                </span>
                {isCurrent && <Check size={18} className="env-check" aria-hidden />}
              </button>
            );
          })}
        </div>
        {current === productionApiUrl() && (
          <div className="env-production-note">
            <strong>{t('currently_on_production')}</strong>
            <span>{t('using_live_production_data')}</span>
          </div>
        )}
        <button type="button" className="btn btn-outline env-cancel" onClick={onClose}>
          Cancel
        </button>
        {switchingTo !== null && (
          <div className="env-switching" role="status">
            <div className="inline-spinner" />
            <strong>{t('switching_environment', { environment: switchingTo })}</strong>
            <span>{t('switching_environment_description')}</span>
          </div>
        )}
      </div>
    </div>
  );
}

export function VersionDisplay({ className, onEnvironmentChange }: { className?: string; onEnvironmentChange?: () => void }) {
  const t = useTranslations('desktop');
  const [version, setVersion] = useState('1.0.0');
  const [current, setCurrent] = useState('');
  const [environments, setEnvironments] = useState<Environment[]>([]);
  const [open, setOpen] = useState(false);
  const clicks = useRef(0);
  const clickTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const holdTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => {
    let active = true;
    getAppVersion()
      .then((v) => active && setVersion(v))
      .catch((error: unknown) => console.error('Failed to load app version:', error));
    Promise.all([invoke<string>('get_current_api_url'), invoke<unknown>('get_available_api_urls')])
      .then(([address, list]) => {
        if (!active) return;
        setCurrent(typeof address === 'string' ? address : '');
        setEnvironments(asEnvironments(list));
      })
      .catch((error: unknown) => console.error('Failed to load API config:', error));
    return () => {
      active = false;
      clearTimeout(clickTimer.current);
      clearTimeout(holdTimer.current);
    };
  }, []);

  const click = () => {
    clearTimeout(clickTimer.current);
    clicks.current += 1;
    if (clicks.current >= CLICKS_TO_OPEN) {
      clicks.current = 0;
      setOpen(true);
      return;
    }
    clickTimer.current = setTimeout(() => {
      clicks.current = 0;
    }, CLICK_WINDOW_MS);
  };
  const press = () => {
    clearTimeout(holdTimer.current);
    holdTimer.current = setTimeout(() => setOpen(true), HOLD_TO_OPEN_MS);
  };
  const cancelHold = () => clearTimeout(holdTimer.current);

  const name = environmentName(current, environments);
  return (
    <>
      <button
        type="button"
        className={`version-label${className ? ` ${className}` : ''}`}
        data-version-label=""
        onClick={click}
        onPointerDown={press}
        onPointerUp={cancelHold}
        onPointerLeave={cancelHold}
      >
        {t('version_label', { version })}
        {name !== 'Production' ? ` (${name})` : ''}
      </button>
      {open && (
        <EnvironmentSwitcher current={current} environments={environments} onClose={() => setOpen(false)} onEnvironmentChange={onEnvironmentChange} />
      )}
    </>
  );
}
