/**
 * The one drop-down menu of the interface: Radix's menu (focus handling, keyboard access, typeahead,
 * Escape, outside clicks) with the shared look. `OptionMenu` and the account menu are built on it.
 */
import * as DropdownMenu from '@radix-ui/react-dropdown-menu';
import { Check } from '../icons';
import type { ComponentPropsWithoutRef, ReactNode } from 'react';
import './menu.css';

export const Menu = DropdownMenu.Root;
export const MenuTrigger = DropdownMenu.Trigger;

export function MenuContent({
  children,
  className,
  align = 'start',
  sideOffset = 6,
  ...rest
}: ComponentPropsWithoutRef<typeof DropdownMenu.Content>) {
  return (
    <DropdownMenu.Portal>
      <DropdownMenu.Content
        className={`menu-content${className ? ` ${className}` : ''}`}
        align={align}
        sideOffset={sideOffset}
        collisionPadding={8}
        {...rest}
      >
        {children}
      </DropdownMenu.Content>
    </DropdownMenu.Portal>
  );
}

export function MenuItem({
  children,
  icon,
  destructive = false,
  className,
  ...rest
}: ComponentPropsWithoutRef<typeof DropdownMenu.Item> & { icon?: ReactNode; destructive?: boolean }) {
  return (
    <DropdownMenu.Item
      className={`menu-item${destructive ? ' menu-item-destructive' : ''}${className ? ` ${className}` : ''}`}
      {...rest}
    >
      {icon && <span className="menu-item-icon">{icon}</span>}
      <span className="menu-item-label">{children}</span>
    </DropdownMenu.Item>
  );
}

/** An item with a check mark when chosen (single choice). */
export function MenuCheckItem({
  children,
  icon,
  checked,
  description,
  ...rest
}: ComponentPropsWithoutRef<typeof DropdownMenu.Item> & { icon?: ReactNode; checked: boolean; description?: ReactNode }) {
  return (
    <DropdownMenu.Item className="menu-item menu-check-item" role="menuitemradio" aria-checked={checked} {...rest}>
      {icon && <span className="menu-item-icon">{icon}</span>}
      <span className="menu-item-label">
        {children}
        {description && <span className="menu-item-description">{description}</span>}
      </span>
      <span className="menu-item-check">{checked && <Check size={16} aria-hidden />}</span>
    </DropdownMenu.Item>
  );
}

export function MenuSeparator() {
  return <DropdownMenu.Separator className="menu-separator" />;
}

export function MenuLabel({ children }: { children: ReactNode }) {
  return <DropdownMenu.Label className="menu-label">{children}</DropdownMenu.Label>;
}
