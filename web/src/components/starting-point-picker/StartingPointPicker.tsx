/**
 * The starting-point picker of a new record (an agent, a summary template): grouped options with an
 * emoji and a name, the first option chosen at every opening, and a preview of the chosen one beside
 * the list. Confirming (the button or a double click) hands the chosen option back; an unavailable
 * option cannot be confirmed.
 */
import { useEffect, useState, type ReactNode } from 'react';
import { Dialog } from '../dialog/Dialog';
import { Lock } from '../icons';
import './picker.css';

export interface PickerOption {
  key: string;
  emoji: string;
  name: string;
  /** A line under the name (for example what the option needs). */
  note?: string;
  unavailable?: boolean;
}

export interface PickerGroup {
  key: string;
  title: string;
  options: PickerOption[];
}

export function StartingPointPicker({
  open,
  onOpenChange,
  title,
  description,
  optionsLabel,
  cancelLabel,
  groups,
  confirmLabel,
  onConfirm,
  renderPreview,
  ...rest
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  title: string;
  description: string;
  optionsLabel: string;
  cancelLabel: string;
  groups: readonly PickerGroup[];
  confirmLabel: (option: PickerOption) => string;
  onConfirm: (option: PickerOption) => void;
  renderPreview: (option: PickerOption) => ReactNode;
  [data: `data-${string}`]: string | undefined;
}) {
  const options = groups.flatMap((g) => g.options);
  const [selected, setSelected] = useState(options[0]?.key);

  useEffect(() => {
    if (open) setSelected(options[0]?.key);
    // Only an opening chooses the first option again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);

  const current = options.find((o) => o.key === selected) ?? options[0];
  const confirm = () => {
    if (!current || current.unavailable) return;
    onOpenChange(false);
    onConfirm(current);
  };

  const optionButton = (option: PickerOption) => (
    <button
      key={option.key}
      type="button"
      role="option"
      aria-selected={option.key === current?.key}
      className={`picker-option${option.key === current?.key ? ' is-selected' : ''}${option.unavailable ? ' is-unavailable' : ''}`}
      onClick={() => setSelected(option.key)}
      onDoubleClick={confirm}
      data-picker-option={option.key}
    >
      <span className="picker-emoji" aria-hidden>
        {option.emoji}
      </span>
      <span className="picker-option-text">
        <span className="picker-option-name">{option.name}</span>
        {option.note && <span className="picker-option-note">{option.note}</span>}
      </span>
      {option.unavailable && <Lock size={14} className="picker-lock" aria-hidden />}
    </button>
  );

  return (
    <Dialog
      open={open}
      onOpenChange={onOpenChange}
      size="wide"
      title={title}
      description={description}
      {...rest}
      actions={
        <>
          <button type="button" className="btn btn-ghost" onClick={() => onOpenChange(false)}>
            {cancelLabel}
          </button>
          <button type="button" className="btn btn-primary" disabled={!current || current.unavailable} onClick={confirm} data-picker-confirm="">
            {current ? confirmLabel(current) : ''}
          </button>
        </>
      }
    >
      <div className="picker-body">
        <div className="picker-list" role="listbox" aria-label={optionsLabel}>
          {groups.map((group) => (
            <div key={group.key} className="picker-group" data-picker-group={group.key}>
              <p className="picker-group-title">{group.title}</p>
              {group.options.map(optionButton)}
            </div>
          ))}
        </div>
        {current && (
          <div className="picker-preview" data-picker-preview={current.key}>
            <p className="picker-preview-title">
              <span aria-hidden>{current.emoji}</span> {current.name}
            </p>
            {renderPreview(current)}
          </div>
        )}
      </div>
    </Dialog>
  );
}
