/**
 * The option menu behind the access, visibility and scope controls: one choice among options, each with
 * an icon, a label and an optional description; the chosen one carries a check mark.
 *
 * - Without `onChange` it is read-only: a disabled control (or, with `readOnlyDisplay` "icon", the
 *   icon alone) whose tooltip is the current label.
 * - The current label is the matching option's, else the first option's.
 * - Clicks on the control and in its menu never reach what surrounds it (a row's link, for example).
 */
import type { MouseEvent, ReactNode } from 'react';
import { ChevronDown } from '../icons';
import { Menu, MenuCheckItem, MenuContent, MenuTrigger } from '../menu/Menu';
import './option-menu.css';

export interface MenuOption<V extends string = string> {
  value: V;
  label: string;
  icon?: ReactNode;
  description?: string;
  disabled?: boolean;
}

export interface OptionMenuProps<V extends string> {
  value: V | null | undefined;
  options: readonly MenuOption<V>[];
  /** Called with a chosen value other than the current one; absent: read-only. */
  onChange?: (value: V) => void;
  /** Accessible name of the control (for example "Access: Only me"). */
  ariaLabel?: string;
  /** "compact": small trigger for list rows; "full": a full-width control for dialogs. */
  size?: 'compact' | 'full';
  /** What a read-only control shows: icon and label (default) or the icon alone. */
  readOnlyDisplay?: 'label' | 'icon';
  disabled?: boolean;
  align?: 'start' | 'end';
  className?: string;
}

const stop = (event: MouseEvent) => {
  event.stopPropagation();
  event.preventDefault();
};

export function currentOption<V extends string>(options: readonly MenuOption<V>[], value: V | null | undefined): MenuOption<V> | undefined {
  return options.find((option) => option.value === value) ?? options[0];
}

export function OptionMenu<V extends string>({
  value,
  options,
  onChange,
  ariaLabel,
  size = 'compact',
  readOnlyDisplay = 'label',
  disabled = false,
  align = 'start',
  className,
}: OptionMenuProps<V>) {
  const current = currentOption(options, value);
  const classes = `option-menu option-menu-${size}${className ? ` ${className}` : ''}`;
  if (!onChange) {
    return (
      <span className={`${classes} option-menu-readonly`} title={current?.label} aria-label={ariaLabel} role="img" onClick={stop} data-option-menu="readonly">
        {current?.icon && <span className="option-menu-icon">{current.icon}</span>}
        {readOnlyDisplay === 'label' && <span className="option-menu-label">{current?.label}</span>}
      </span>
    );
  }
  return (
    <Menu modal={false}>
      <MenuTrigger asChild disabled={disabled}>
        <button type="button" className={classes} aria-label={ariaLabel} onClick={stop} data-option-menu={current?.value ?? ''}>
          {current?.icon && <span className="option-menu-icon">{current.icon}</span>}
          <span className="option-menu-label">{current?.label}</span>
          <ChevronDown size={14} className="option-menu-chevron" aria-hidden />
        </button>
      </MenuTrigger>
      <MenuContent align={align} onClick={(event) => event.stopPropagation()} className="option-menu-content">
        {options.map((option) => (
          <MenuCheckItem
            key={option.value}
            checked={option.value === current?.value}
            icon={option.icon}
            description={option.description}
            disabled={option.disabled}
            data-option={option.value}
            onSelect={() => {
              if (option.value !== value) onChange(option.value);
            }}
          >
            {option.label}
          </MenuCheckItem>
        ))}
      </MenuContent>
    </Menu>
  );
}
