/** The small pictures of the sign-in screens: the company logo, the shield, the check and the cross. */

export function CompanyLogo() {
  return (
    <div className="auth-logo" aria-label="Pexalo">
      <svg viewBox="0 0 32 32" width="32" height="32" aria-hidden="true">
        <rect width="32" height="32" rx="8" fill="#FF5F00" />
        <path d="M11 23V9h6.2a4.6 4.6 0 0 1 0 9.2H14.5V23z" fill="#fff" />
      </svg>
      <span>Pexalo</span>
    </div>
  );
}

export function ShieldIcon() {
  return (
    <div className="auth-shield" aria-hidden="true">
      <svg viewBox="0 0 24 24" width="28" height="28" fill="none" stroke="#FF5F00" strokeWidth="2" strokeLinecap="round" strokeLinejoin="round">
        <path d="M12 22s8-4 8-10V5l-8-3-8 3v7c0 6 8 10 8 10z" />
        <path d="m9 12 2 2 4-4" />
      </svg>
    </div>
  );
}

export function CheckIcon() {
  return (
    <div className="auth-result auth-result-success" aria-hidden="true">
      <svg viewBox="0 0 24 24" width="28" height="28" fill="none" stroke="currentColor" strokeWidth="2.5" strokeLinecap="round" strokeLinejoin="round">
        <path d="M20 6 9 17l-5-5" />
      </svg>
    </div>
  );
}

export function CrossIcon() {
  return (
    <div className="auth-result auth-result-error" aria-hidden="true">
      <svg viewBox="0 0 24 24" width="28" height="28" fill="none" stroke="currentColor" strokeWidth="2.5" strokeLinecap="round" strokeLinejoin="round">
        <path d="M18 6 6 18M6 6l12 12" />
      </svg>
    </div>
  );
}

export function SmallSpinner() {
  return <span className="auth-small-spinner" aria-hidden="true" />;
}
