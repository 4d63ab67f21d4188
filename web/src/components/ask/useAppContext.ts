/**
 * The application the user asks about. While enabled, the focused application is read at mount and
 * every 2 s: the accessibility permission is asked first until it is known to be granted (a refused one
 * is asked again at every poll, and the focused application is then not asked); a focused application
 * becomes the selected one too when automatic selection is on and the user has neither picked nor
 * cleared one. A pick by hand wins until cleared; a clear keeps automatic selection off until the next
 * pick. Every failure is silent: the pane then works with what it has.
 */
import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke } from '../../bridge';
import { readAppRecord, type AppRecord } from './handOver';

export const CONTEXT_POLL_MS = 2000;

export type PermissionState = 'unknown' | 'granted' | 'refused';

export interface AppContext {
  focused: AppRecord | null;
  selected: AppRecord | null;
  running: AppRecord[];
  permission: PermissionState;
  /** A pick by hand (also from a hand-over). */
  pick: (app: AppRecord) => void;
  clear: () => void;
  /** Reads the running applications and then their icons. */
  refreshRunning: () => Promise<void>;
  openSettings: () => void;
}

export function useAppContext({ enabled, autoSelect }: { enabled: boolean; autoSelect: boolean }): AppContext {
  const [focused, setFocused] = useState<AppRecord | null>(null);
  const [selected, setSelected] = useState<AppRecord | null>(null);
  const [running, setRunning] = useState<AppRecord[]>([]);
  const [permission, setPermission] = useState<PermissionState>('unknown');
  const memory = useRef({ granted: false, picked: false, cleared: false });
  const settings = useRef({ autoSelect });
  settings.current.autoSelect = autoSelect;

  useEffect(() => {
    if (!enabled) return;
    let live = true;
    let busy = false;
    const refresh = async () => {
      if (busy) return;
      busy = true;
      try {
        if (!memory.current.granted) {
          const granted = (await invoke<unknown>('check_accessibility_permission')) === true;
          if (!live) return;
          setPermission(granted ? 'granted' : 'refused');
          if (!granted) return;
          memory.current.granted = true;
        }
        const app = readAppRecord(await invoke<unknown>('get_focused_app'));
        if (!live || app === null) return;
        setFocused(app);
        const m = memory.current;
        if (settings.current.autoSelect && !m.picked && !m.cleared) setSelected(app);
      } catch {
        // Context is best effort: the next poll tries again.
      } finally {
        busy = false;
      }
    };
    void refresh();
    const timer = setInterval(() => void refresh(), CONTEXT_POLL_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [enabled]);

  const pick = useCallback((app: AppRecord) => {
    memory.current.picked = true;
    memory.current.cleared = false;
    setSelected(app);
  }, []);

  const clear = useCallback(() => {
    memory.current.picked = false;
    memory.current.cleared = true;
    setSelected(null);
    setFocused(null);
  }, []);

  const refreshRunning = useCallback(async () => {
    let apps: AppRecord[];
    try {
      const answer = await invoke<unknown>('get_running_apps');
      apps = Array.isArray(answer) ? answer.map(readAppRecord).filter((a): a is AppRecord => a !== null) : [];
    } catch {
      return;
    }
    setRunning(apps);
    await Promise.all(
      apps.map(async (app) => {
        let icon: unknown = null;
        try {
          icon = await invoke<unknown>('get_app_icon', { pid: app.pid });
        } catch {
          icon = null;
        }
        if (typeof icon === 'string' && icon !== '') {
          setRunning((list) => list.map((a) => (a.pid === app.pid ? { ...a, icon: icon as string } : a)));
        }
      }),
    );
  }, []);

  const openSettings = useCallback(() => {
    invoke('open_accessibility_settings').catch(() => {});
  }, []);

  return { focused, selected, running, permission, pick, clear, refreshRunning, openSettings };
}
