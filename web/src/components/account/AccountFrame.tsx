/**
 * The frame of the browser's account pages: the logo above a card with a title, an optional description,
 * an error box and the page's content; and the fields of their forms.
 */
import { useEffect, useRef, useState, type FormEvent, type InputHTMLAttributes, type ReactNode } from 'react';
import { safeRedirectPath } from '../../pages/auth-desktop/authError';
import { CompanyLogo } from '../../pages/auth-desktop/icons';
import '../../pages/auth-desktop/auth-desktop.css';
import './account.css';

export function AccountFrame({
  title,
  description,
  eyebrow,
  children,
  view,
}: {
  title: string;
  description?: string;
  /** A short line above the title. */
  eyebrow?: string;
  children: ReactNode;
  view: string;
}) {
  return (
    <div className="auth-frame account-frame" data-account-view={view}>
      <CompanyLogo />
      <div className="auth-card account-card">
        {eyebrow && <p className="account-eyebrow">{eyebrow}</p>}
        <h1>{title}</h1>
        {description && <p className="account-description">{description}</p>}
        {children}
      </div>
    </div>
  );
}

/** A failure above a form: its title and the message. */
export function ErrorBox({ title, message }: { title: string; message: string }) {
  return (
    <div className="account-error" role="alert" data-account-error="">
      <strong>{title}</strong>
      <span>{message}</span>
    </div>
  );
}

export function Field({
  label,
  error,
  name,
  ...input
}: InputHTMLAttributes<HTMLInputElement> & { label: string; error?: string | null; name: string }) {
  const id = `account-${name}`;
  return (
    <div className="account-field">
      <label htmlFor={id}>{label}</label>
      <input
        id={id}
        name={name}
        className="text-input"
        aria-invalid={error ? true : undefined}
        aria-describedby={error ? `${id}-error` : undefined}
        {...input}
      />
      {error && (
        <span className="account-field-error" id={`${id}-error`} data-field-error={name}>
          {error}
        </span>
      )}
    </div>
  );
}

/** A divider with a word in the middle ("or"). */
export function Divider({ text }: { text: string }) {
  return (
    <div className="account-divider" role="separator">
      <span>{text}</span>
    </div>
  );
}

/** The state of a form's one operation: running, and the message of its last failure. */
export function useSubmission() {
  const [pending, setPending] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  const run = async (operation: () => Promise<void>): Promise<void> => {
    if (pending) return;
    setPending(true);
    setError(null);
    try {
      await operation();
    } catch (failure) {
      if (alive.current) setError(failure instanceof Error ? failure.message : String(failure));
    } finally {
      if (alive.current) setPending(false);
    }
  };
  return { pending, error, run };
}

/** Where a new account goes next: the shell to `redirectTo` (else "/"), a browser to the welcome page. */
export function afterAccountCreated(redirectTo: string | null, desktop: boolean): string {
  if (desktop) return safeRedirectPath(redirectTo);
  return redirectTo ? `/welcome?redirectTo=${encodeURIComponent(safeRedirectPath(redirectTo))}` : '/welcome';
}

/** `path` with the `redirectTo` of this page carried along. */
export function withRedirect(path: string, redirectTo: string | null): string {
  return redirectTo ? `${path}?redirectTo=${encodeURIComponent(redirectTo)}` : path;
}

/** A form of an account page: its fields, then the submit button (its running label while `pending`). */
export function AccountForm({
  onSubmit,
  pending,
  label,
  pendingLabel,
  children,
}: {
  onSubmit: (event: FormEvent) => void;
  pending: boolean;
  label: string;
  pendingLabel: string;
  children: ReactNode;
}) {
  return (
    <form className="account-form" onSubmit={onSubmit} noValidate>
      {children}
      <button type="submit" className="btn btn-primary account-submit" disabled={pending} data-account-submit="">
        {pending ? pendingLabel : label}
      </button>
    </form>
  );
}
