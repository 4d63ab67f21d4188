/**
 * The modal dialog with the shared look (Radix: focus trap, Escape, outside click closes): a title, an
 * optional description, the body and a row of actions. `size` "wide" for pickers.
 */
import * as RadixDialog from '@radix-ui/react-dialog';
import type { ReactNode } from 'react';
import './dialog.css';

export interface DialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  title: ReactNode;
  description?: ReactNode;
  size?: 'normal' | 'wide';
  children?: ReactNode;
  actions?: ReactNode;
  [data: `data-${string}`]: string | undefined;
}

export function Dialog({ open, onOpenChange, title, description, size = 'normal', children, actions, ...rest }: DialogProps) {
  return (
    <RadixDialog.Root open={open} onOpenChange={onOpenChange}>
      <RadixDialog.Portal>
        <RadixDialog.Overlay className="dialog-overlay" />
        <RadixDialog.Content className={`dialog dialog-${size}`} {...(description ? {} : { 'aria-describedby': undefined })} {...rest}>
          <RadixDialog.Title className="dialog-title">{title}</RadixDialog.Title>
          {description ? <RadixDialog.Description className="dialog-description">{description}</RadixDialog.Description> : null}
          {children}
          {actions && <div className="dialog-actions">{actions}</div>}
        </RadixDialog.Content>
      </RadixDialog.Portal>
    </RadixDialog.Root>
  );
}
