/**
 * A teamspace's name and icon: the chosen icon beside the name field, and the icon picker, a radio group
 * of the 16 icons in which the arrow keys move the choice (cyclically) and only the chosen icon is
 * reachable by Tab.
 */
import { useRef, type KeyboardEvent } from 'react';
import { useTranslations } from '../../root/LocaleProvider';
import { TEAMSPACE_ICON_KEYS, TeamspaceIcon, teamspaceIconKey, type TeamspaceIconKey } from './TeamspaceIcon';

export function TeamspaceIconPicker({ value, onChange, label }: { value: string; onChange: (icon: TeamspaceIconKey) => void; label: string }) {
  const t = useTranslations('teamspaces');
  const chosen = teamspaceIconKey(value);
  const buttons = useRef<Array<HTMLButtonElement | null>>([]);
  const move = (event: KeyboardEvent, index: number) => {
    const step = event.key === 'ArrowRight' || event.key === 'ArrowDown' ? 1 : event.key === 'ArrowLeft' || event.key === 'ArrowUp' ? -1 : 0;
    if (!step) return;
    event.preventDefault();
    const next = (index + step + TEAMSPACE_ICON_KEYS.length) % TEAMSPACE_ICON_KEYS.length;
    onChange(TEAMSPACE_ICON_KEYS[next]!);
    buttons.current[next]?.focus();
  };
  return (
    <div className="teamspace-icon-picker" role="radiogroup" aria-label={label} data-icon-picker="">
      {TEAMSPACE_ICON_KEYS.map((key, index) => (
        <button
          key={key}
          ref={(element) => {
            buttons.current[index] = element;
          }}
          type="button"
          role="radio"
          aria-checked={key === chosen}
          aria-label={t(`icons.${key}`)}
          title={t(`icons.${key}`)}
          tabIndex={key === chosen ? 0 : -1}
          className={`teamspace-icon-option${key === chosen ? ' is-chosen' : ''}`}
          onClick={() => onChange(key)}
          onKeyDown={(event) => move(event, index)}
          data-icon={key}
        >
          <TeamspaceIcon icon={key} size={16} />
        </button>
      ))}
    </div>
  );
}

export function TeamspaceIdentityFields({
  name,
  icon,
  onNameChange,
  onIconChange,
  label,
  iconLabel,
  placeholder,
  autoFocus = false,
}: {
  name: string;
  icon: string;
  onNameChange: (name: string) => void;
  onIconChange: (icon: TeamspaceIconKey) => void;
  label: string;
  iconLabel: string;
  placeholder?: string;
  autoFocus?: boolean;
}) {
  return (
    <div className="teamspace-identity">
      <label className="teamspace-field-label" htmlFor="teamspace-name">
        {label}
      </label>
      <div className="teamspace-name-row">
        <span className="teamspace-chosen-icon" aria-hidden>
          <TeamspaceIcon icon={icon} size={18} />
        </span>
        <input
          id="teamspace-name"
          className="text-input"
          value={name}
          placeholder={placeholder}
          autoFocus={autoFocus}
          maxLength={100}
          onChange={(event) => onNameChange(event.target.value)}
          data-teamspace-field="name"
        />
      </div>
      <p className="teamspace-field-label">{iconLabel}</p>
      <TeamspaceIconPicker value={icon} onChange={onIconChange} label={iconLabel} />
    </div>
  );
}
