/** The languages the assistant writes in, in menu order, each with its own name and flag. */
import type { MenuOption } from '../../components/option-menu/OptionMenu';
import type { AssistantLanguage } from '../../lib/api/types';

export const ASSISTANT_LANGUAGES: ReadonlyArray<{ value: AssistantLanguage; name: string; flag: string }> = [
  { value: 'english', name: 'English', flag: '\u{1F1EC}\u{1F1E7}' },
  { value: 'danish', name: 'Dansk', flag: '\u{1F1E9}\u{1F1F0}' },
  { value: 'swedish', name: 'Svenska', flag: '\u{1F1F8}\u{1F1EA}' },
  { value: 'slovak', name: 'Slovenský', flag: '\u{1F1F8}\u{1F1F0}' },
  { value: 'french', name: 'Français', flag: '\u{1F1EB}\u{1F1F7}' },
  { value: 'norwegian', name: 'Norsk', flag: '\u{1F1F3}\u{1F1F4}' },
  { value: 'turkish', name: 'Türkçe', flag: '\u{1F1F9}\u{1F1F7}' },
  { value: 'german', name: 'Deutsch', flag: '\u{1F1E9}\u{1F1EA}' },
  { value: 'dutch', name: 'Nederlands', flag: '\u{1F1F3}\u{1F1F1}' },
];

/** The menu entries: flag, a blank and the name, or the name alone where flags are not drawn. */
export function assistantLanguageChoices(withFlags: boolean): Array<MenuOption<string>> {
  return ASSISTANT_LANGUAGES.map(({ value, name, flag }) => ({ value, label: withFlags ? `${flag} ${name}` : name }));
}
