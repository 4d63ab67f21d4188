/**
 * A label as a small badge, tinted with its colour when the colour is one of the palette and neutral grey
 * otherwise; with `onRemove` it carries a remove button whose click reaches nothing beneath it.
 * `LabelBadgeGroup` shows at most `max` badges and "+N" for the others.
 */
import type { MouseEvent } from 'react';
import { X } from '../icons';
import { useTranslations } from '../../root/LocaleProvider';
import { badgeTint, type Label } from './labelModel';
import './labels.css';

export function LabelBadge({ label, onRemove, size = 'sm' }: { label: Label; onRemove?: () => void; size?: 'sm' | 'md' }) {
  const t = useTranslations('meeting');
  const tint = badgeTint(label.color);
  const remove = (event: MouseEvent) => {
    event.stopPropagation();
    event.preventDefault();
    onRemove?.();
  };
  return (
    <span className={`label-badge label-badge-${size}${tint ? '' : ' is-neutral'}`} style={tint ?? undefined} data-label-badge={String(label.id)}>
      <span className="label-badge-name">{label.name}</span>
      {onRemove && (
        <button type="button" className="label-badge-remove" aria-label={t('detail.labels.remove_label')} title={t('detail.labels.remove_label')} onClick={remove}>
          <X size={12} aria-hidden />
        </button>
      )}
    </span>
  );
}

export function LabelBadgeGroup({ labels, max = 3 }: { labels: readonly Label[]; max?: number }) {
  if (labels.length === 0) return null;
  const shown = labels.slice(0, max);
  const rest = labels.length - shown.length;
  return (
    <span className="label-badge-group" data-label-badges="">
      {shown.map((label) => (
        <LabelBadge key={String(label.id)} label={label} />
      ))}
      {rest > 0 && (
        <span className="label-badge label-badge-sm is-neutral label-badge-more" title={labels.slice(max).map((l) => l.name).join(', ')}>
          +{rest}
        </span>
      )}
    </span>
  );
}
