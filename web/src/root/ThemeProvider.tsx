/**
 * The colour theme of a page: "system", "light" or "dark" (default "system"), kept in local storage under
 * "theme" and written as the class "light" or "dark" on the html element ("system" follows the operating
 * system's preference). Transitions are suppressed while the class changes. Other windows' changes arrive
 * through the storage entry.
 *
 * Inside the shell `useThemePersistence` reads the native theme once per page load and, from then on,
 * stores every change natively; a window whose read failed never writes natively.
 */
import { createContext, useCallback, useContext, useEffect, useLayoutEffect, useState, type ReactNode } from 'react';
import { invoke, isDesktopShell } from '../bridge';

export type Theme = 'system' | 'light' | 'dark';
export const THEME_STORAGE_KEY = 'theme';
const THEMES: readonly Theme[] = ['system', 'light', 'dark'];

export function isTheme(value: unknown): value is Theme {
  return typeof value === 'string' && (THEMES as readonly string[]).includes(value);
}

function readStoredTheme(): Theme {
  try {
    const stored = window.localStorage.getItem(THEME_STORAGE_KEY);
    return isTheme(stored) ? stored : 'system';
  } catch {
    return 'system';
  }
}

function prefersDark(): boolean {
  try {
    return window.matchMedia?.('(prefers-color-scheme: dark)').matches ?? false;
  } catch {
    return false;
  }
}

/** "light" or "dark" for a theme under the current system preference. */
export function resolveTheme(theme: Theme, systemDark: boolean = prefersDark()): 'light' | 'dark' {
  if (theme === 'system') return systemDark ? 'dark' : 'light';
  return theme;
}

function applyToDocument(resolved: 'light' | 'dark'): void {
  const html = document.documentElement;
  if (html.classList.contains(resolved) && !html.classList.contains(resolved === 'dark' ? 'light' : 'dark')) return;
  const style = document.createElement('style');
  style.textContent = '*,*::before,*::after{transition:none!important}';
  document.head.appendChild(style);
  html.classList.remove('light', 'dark');
  html.classList.add(resolved);
  html.style.colorScheme = resolved;
  // Force a style recalculation, then allow transitions again.
  void window.getComputedStyle(document.body).opacity;
  window.setTimeout(() => style.remove(), 1);
}

interface ThemeContextValue {
  theme: Theme;
  resolvedTheme: 'light' | 'dark';
  setTheme: (theme: Theme) => void;
}

const ThemeContext = createContext<ThemeContextValue | null>(null);

export function ThemeProvider({ children }: { children: ReactNode }) {
  const [theme, setThemeState] = useState<Theme>(readStoredTheme);
  const [systemDark, setSystemDark] = useState<boolean>(prefersDark);
  const resolvedTheme = resolveTheme(theme, systemDark);

  const setTheme = useCallback((next: Theme) => {
    setThemeState(next);
    try {
      window.localStorage.setItem(THEME_STORAGE_KEY, next);
    } catch {
      // The page keeps the theme for this load.
    }
  }, []);

  useLayoutEffect(() => applyToDocument(resolvedTheme), [resolvedTheme]);

  useEffect(() => {
    const query = window.matchMedia?.('(prefers-color-scheme: dark)');
    if (!query) return;
    const onChange = () => setSystemDark(query.matches);
    query.addEventListener('change', onChange);
    const onStorage = (event: StorageEvent) => {
      if (event.key === THEME_STORAGE_KEY) setThemeState(isTheme(event.newValue) ? event.newValue : 'system');
    };
    window.addEventListener('storage', onStorage);
    return () => {
      query.removeEventListener('change', onChange);
      window.removeEventListener('storage', onStorage);
    };
  }, []);

  return <ThemeContext.Provider value={{ theme, resolvedTheme, setTheme }}>{children}</ThemeContext.Provider>;
}

export function useTheme(): ThemeContextValue {
  const value = useContext(ThemeContext);
  if (!value) throw new Error('useTheme must be used within ThemeProvider');
  return value;
}

/** Native persistence of the theme (inside the shell): read once per page load, then write every change. */
export function useThemePersistence(): void {
  const { theme, setTheme } = useTheme();
  const [loaded, setLoaded] = useState(false);

  useEffect(() => {
    if (!isDesktopShell()) return;
    let active = true;
    invoke<unknown>('get_color_theme')
      .then((answer) => {
        if (!active) return;
        if (isTheme(answer)) {
          setTheme(answer);
          setLoaded(true);
        } else if (answer !== null && answer !== undefined && answer !== '') {
          console.warn('[Theme] ignoring an unknown native theme:', String(answer));
        }
      })
      .catch((error: unknown) => console.error('[Theme] Failed to load the colour theme:', error));
    return () => {
      active = false;
    };
  }, [setTheme]);

  useEffect(() => {
    if (!loaded) return;
    invoke('set_color_theme', { theme }).catch((error: unknown) =>
      console.error('[Theme] Failed to save the colour theme:', error),
    );
  }, [loaded, theme]);
}
