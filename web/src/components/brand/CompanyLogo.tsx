/** The product's word mark: the orange brand tile beside the name. */
export function CompanyLogo({ size = 28 }: { size?: number }) {
  return (
    <span className="company-logo" aria-label="Pexalo">
      <svg viewBox="0 0 32 32" width={size} height={size} aria-hidden="true">
        <rect width="32" height="32" rx="8" fill="#FF5F00" />
        <path d="M11 23V9h6.2a4.6 4.6 0 0 1 0 9.2H14.5V23z" fill="#fff" />
      </svg>
      <span className="company-logo-name">Pexalo</span>
    </span>
  );
}
