/** A page's search box: the magnifier inside a text input that fills the field. */
import type { InputHTMLAttributes } from 'react';
import { Search } from '../icons';
import './search-field.css';

export function SearchField({
  value,
  onValueChange,
  placeholder,
  ...rest
}: Omit<InputHTMLAttributes<HTMLInputElement>, 'value' | 'onChange' | 'type'> & {
  value: string;
  onValueChange: (value: string) => void;
  placeholder: string;
}) {
  return (
    <label className="search-field">
      <Search size={16} aria-hidden />
      <input
        className="text-input"
        type="search"
        value={value}
        placeholder={placeholder}
        aria-label={placeholder}
        onChange={(event) => onValueChange(event.target.value)}
        {...rest}
      />
    </label>
  );
}
