/** A small rounded label with a tone from the design tokens. */
import type { HTMLAttributes } from 'react';
import './badge.css';

export type BadgeTone = 'grey' | 'blue' | 'red' | 'amber' | 'green' | 'brand' | 'violet';

export function Badge({ tone = 'grey', className, ...rest }: HTMLAttributes<HTMLSpanElement> & { tone?: BadgeTone }) {
  return <span className={`badge badge-${tone}${className ? ` ${className}` : ''}`} {...rest} />;
}
