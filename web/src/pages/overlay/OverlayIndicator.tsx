import { useEffect, useState } from 'react';
import { invoke } from '../../bridge';
import { whileVisible } from '../../lib/visibility';
import activeLogo from './assets/pexalo-logo-indicator-active.svg';
import pausedLogo from './assets/pexalo-logo-indicator-paused.svg';
import dragIcon from './assets/drag.svg';
import './overlay.css';

export const POLL_MS = 1000;

/** The logo's pulse while recording: four levels each way, three changes a second rather than one on every frame. */
export const PULSE_ANIMATION = 'pulse 2s steps(4, jump-none) infinite';

interface RecordingSnapshot {
  is_recording: boolean;
  is_paused: boolean;
}

/** The attribute that marks an element whose primary-button press moves the window. */
export const DRAG_ATTRIBUTE = 'data-drag-region';
const drag = { [DRAG_ATTRIBUTE]: '' };

const PAGE_STYLES = ['overflow', 'margin', 'padding'] as const;

/**
 * The recording indicator: the logo in colour and pulsing while recording, grey while paused or idle; a
 * click on the logo brings the main window back; the rest of the box moves the window. The state comes
 * from polling `get_recording_state` every second while the window is shown (and once at mount and at
 * once when it is shown again); a failed poll keeps the previous state.
 */
export function OverlayIndicator({ t }: { t: (key: 'alt_pexalo_logo' | 'alt_drag_handle') => string }) {
  const [snapshot, setSnapshot] = useState<RecordingSnapshot>({ is_recording: false, is_paused: false });
  const [boxHover, setBoxHover] = useState(false);
  const [logoHover, setLogoHover] = useState(false);

  useEffect(() => {
    const targets = [document.body, document.documentElement];
    for (const el of targets) {
      el.style.overflow = 'hidden';
      el.style.margin = '0';
      el.style.padding = '0';
    }
    let alive = true;
    const poll = () => {
      invoke<RecordingSnapshot>('get_recording_state').then(
        (state) => {
          if (!alive || !state) return;
          const next = { is_recording: !!state.is_recording, is_paused: !!state.is_paused };
          // An unchanged answer keeps the same state object, so the poll draws nothing.
          setSnapshot((prev) => (prev.is_recording === next.is_recording && prev.is_paused === next.is_paused ? prev : next));
        },
        (error) => console.error('Failed to get recording state:', error),
      );
    };
    // While the window is hidden (no recording to show) the poll rests; shown again, it polls at once.
    poll();
    const stopPolling = whileVisible((shown) => {
      if (shown) poll();
      const timer = setInterval(poll, POLL_MS);
      return () => clearInterval(timer);
    });
    return () => {
      alive = false;
      stopPolling();
      for (const el of targets) for (const name of PAGE_STYLES) el.style[name] = '';
    };
  }, []);

  const active = snapshot.is_recording && !snapshot.is_paused;
  const showMain = () => {
    invoke('show_main_window').catch((error) => console.error('Failed to show main window:', error));
  };

  return (
    <div
      {...drag}
      data-testid="overlay-box"
      onMouseEnter={() => setBoxHover(true)}
      onMouseLeave={() => setBoxHover(false)}
      style={{
        position: 'fixed',
        top: 0,
        left: 0,
        margin: 0,
        width: 50,
        height: 100,
        boxSizing: 'border-box',
        padding: '20px 8px',
        background: '#f6f6f6',
        border: '1px solid rgba(0, 0, 0, 0.1)',
        borderRadius: 25,
        overflow: 'hidden',
        userSelect: 'none',
        display: 'flex',
        flexDirection: 'column',
        alignItems: 'center',
        justifyContent: 'space-between',
        transition: 'opacity 0.2s ease',
      }}
    >
      <div
        data-testid="overlay-logo"
        onClick={showMain}
        onMouseEnter={() => setLogoHover(true)}
        onMouseLeave={() => setLogoHover(false)}
        style={{
          width: 20,
          height: 20,
          cursor: 'pointer',
          transform: `scale(${logoHover ? 1.1 : 1})`,
          transition: 'transform 0.2s ease',
        }}
      >
        <img
          src={active ? activeLogo : pausedLogo}
          alt={t('alt_pexalo_logo')}
          width={20}
          height={20}
          style={{ objectFit: 'contain', animation: active ? PULSE_ANIMATION : 'none' }}
        />
      </div>
      <div
        {...drag}
        data-testid="overlay-handle"
        style={{
          width: 25,
          height: 25,
          paddingTop: 10,
          display: 'flex',
          justifyContent: 'center',
          opacity: boxHover ? 0.8 : 0.5,
          transition: 'opacity 0.2s ease',
        }}
      >
        <img {...drag} src={dragIcon} alt={t('alt_drag_handle')} width={24} height={24} />
      </div>
    </div>
  );
}
