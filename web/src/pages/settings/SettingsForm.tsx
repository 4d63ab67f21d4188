/** Building blocks of the settings forms: a titled block with its description, and the save row. */
import type { ReactNode } from 'react';
import { useTranslations } from '../../root/LocaleProvider';

export function SettingsBlock({
  title,
  description,
  children,
  id,
}: {
  title: string;
  description?: string;
  children: ReactNode;
  id: string;
}) {
  return (
    <div className="settings-block" data-settings-row={id}>
      <div className="settings-row-text">
        <div className="settings-row-title">{title}</div>
        {description && <div className="settings-row-description">{description}</div>}
      </div>
      <div className="settings-block-body">{children}</div>
    </div>
  );
}

export function CheckboxField({
  id,
  label,
  checked,
  onChange,
}: {
  id: string;
  label: string;
  checked: boolean;
  onChange: (checked: boolean) => void;
}) {
  return (
    <label className="settings-checkbox" htmlFor={id}>
      <input id={id} type="checkbox" checked={checked} onChange={(event) => onChange(event.target.checked)} />
      <span>{label}</span>
    </label>
  );
}

export function SaveRow({ saving, onReset, disabled }: { saving: boolean; onReset: () => void; disabled?: boolean }) {
  const tc = useTranslations('common');
  return (
    <div className="settings-save-row">
      <button type="button" className="btn btn-outline" onClick={onReset} disabled={saving}>
        {tc('reset')}
      </button>
      <button type="submit" className="btn btn-primary" disabled={saving || disabled} data-settings-save="">
        {saving ? tc('saving') : tc('save_changes')}
      </button>
    </div>
  );
}

/** A section's state while its data is not there: loading, or failed. */
export function SectionStatus({ text, error }: { text: string; error?: boolean }) {
  return (
    <p className={`settings-status${error ? ' settings-status-error' : ''}`} role={error ? 'alert' : 'status'}>
      {text}
    </p>
  );
}
