import './brand.css';

/** The product's tile: the brand-coloured square with the letter (in the text colour when `plain`). */
export function BrandTile({ size = 28, plain = false }: { size?: number; plain?: boolean }) {
  return (
    <svg viewBox="0 0 32 32" width={size} height={size} aria-hidden="true" className="brand-tile">
      <rect width="32" height="32" rx="8" fill={plain ? 'currentColor' : '#FF5F00'} />
      <path d="M11 23V9h6.2a4.6 4.6 0 0 1 0 9.2H14.5V23z" fill={plain ? 'var(--color-bg, #fff)' : '#fff'} />
    </svg>
  );
}

/** The product's word mark: the tile beside the name (the tile in the text colour when `plain`). */
export function CompanyLogo({ size = 28, plain = false }: { size?: number; plain?: boolean }) {
  return (
    <span className="company-logo" aria-label="Pexalo">
      <BrandTile size={size} plain={plain} />
      <span className="company-logo-name">Pexalo</span>
    </span>
  );
}
