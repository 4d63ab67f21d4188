/**
 * The context chip left of the chat input: the permission strip while accessibility is refused; the
 * selected application with a picker of the running ones and a clear button; or the focused application
 * as a dashed suggestion. None of its buttons takes the focus from the text input.
 */
import { Check, ChevronDown, Monitor, X } from '../icons';
import { useEffect, useRef, useState, type MouseEvent } from 'react';
import { appIconSrc } from '../chat';
import { useTranslations } from '../../root/LocaleProvider';
import type { AppRecord } from './handOver';
import type { AppContext } from './useAppContext';

const keepFocus = (event: MouseEvent) => event.preventDefault();

export function AppIcon({ app, size = 12 }: { app: AppRecord; size?: number }) {
  return app.icon ? (
    <img className="ask-app-icon" src={appIconSrc(app.icon)} alt="" width={size} height={size} />
  ) : (
    <Monitor className="ask-app-icon" size={size} aria-hidden />
  );
}

export function AppContextChip({ context }: { context: AppContext }) {
  const t = useTranslations('ask_pexalo');
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const chosen = useRef<HTMLLIElement>(null);
  const { selected, focused, permission, running } = context;

  useEffect(() => {
    if (!open) return;
    const outside = (event: PointerEvent) => {
      if (!box.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener('pointerdown', outside);
    return () => document.removeEventListener('pointerdown', outside);
  }, [open]);

  useEffect(() => {
    if (open) chosen.current?.scrollIntoView?.({ block: 'nearest' });
  }, [open, running]);

  if (permission === 'refused') {
    return (
      <div className="ask-permission" role="note">
        <span aria-hidden>⚠</span>
        <span>{t('app_context.permission_prompt')}</span>
        <button type="button" onMouseDown={keepFocus} onClick={context.openSettings}>
          {t('app_context.open_settings')}
        </button>
      </div>
    );
  }

  if (selected) {
    const toggle = () => {
      if (!open) void context.refreshRunning();
      setOpen(!open);
    };
    return (
      <div className="ask-chip-box" ref={box}>
        <div className="ask-chip" data-app-chip="selected">
          <button type="button" className="ask-chip__main" onMouseDown={keepFocus} onClick={toggle} aria-expanded={open} aria-haspopup="listbox">
            <AppIcon app={selected} />
            <span className="ask-chip__name">{selected.name}</span>
            <ChevronDown size={12} aria-hidden />
          </button>
          <button type="button" className="ask-chip__clear" aria-label={t('app_context.clear_app')} title={t('app_context.clear_app')} onMouseDown={keepFocus} onClick={context.clear}>
            <X size={12} aria-hidden />
          </button>
        </div>
        {open && (
          <ul className="ask-picker" role="listbox">
            {running.length === 0 && <li className="ask-picker__empty">{t('app_context.no_apps')}</li>}
            {running.map((app) => {
              const isSelected = app.pid === selected.pid;
              return (
                <li key={app.pid} ref={isSelected ? chosen : undefined} role="option" aria-selected={isSelected}>
                  <button
                    type="button"
                    className={`ask-picker__item${isSelected ? ' is-selected' : ''}`}
                    onMouseDown={keepFocus}
                    onClick={() => {
                      context.pick(app);
                      setOpen(false);
                    }}
                  >
                    <AppIcon app={app} size={16} />
                    <span className="ask-picker__name">{app.name}</span>
                    {focused?.pid === app.pid && <span className="ask-picker__focused" role="img" aria-label="currently focused" />}
                    {isSelected && <Check size={14} aria-hidden />}
                  </button>
                </li>
              );
            })}
          </ul>
        )}
      </div>
    );
  }

  if (focused) {
    return (
      <button type="button" className="ask-chip ask-chip--suggestion" data-app-chip="suggestion" onMouseDown={keepFocus} onClick={() => context.pick(focused)}>
        <AppIcon app={focused} />
        <span className="ask-chip__name">{focused.name}</span>
      </button>
    );
  }
  return null;
}
