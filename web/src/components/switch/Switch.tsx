/**
 * An on/off switch (a button with the switch role): `checked` is what it shows, `onCheckedChange` gets the
 * value the user asked for; the caller decides when the shown value changes.
 */
import './switch.css';

export interface SwitchProps {
  checked: boolean;
  onCheckedChange: (next: boolean) => void;
  disabled?: boolean;
  id?: string;
  name?: string;
  'aria-label'?: string;
  'aria-labelledby'?: string;
  'aria-describedby'?: string;
  [data: `data-${string}`]: string | undefined;
}

export function Switch({ checked, onCheckedChange, disabled = false, id, name, ...aria }: SwitchProps) {
  return (
    <button
      type="button"
      role="switch"
      id={id}
      name={name}
      aria-checked={checked}
      data-state={checked ? 'on' : 'off'}
      className="switch"
      disabled={disabled}
      onClick={() => onCheckedChange(!checked)}
      {...aria}
    >
      <span className="switch-thumb" />
    </button>
  );
}
