/**
 * The interface language and the colour theme. A language change reaches every window (the native side
 * stores it and tells them); when it fails the page keeps its language and says so. The theme applies to
 * this window at once and reaches the others through its stored value.
 */
import { OptionMenu, type MenuOption } from '../../components/option-menu/OptionMenu';
import { LOCALES, setLocale, type LocaleCode } from '../../lib/i18n';
import { useLocale, useTranslations } from '../../root/LocaleProvider';
import { useTheme, type Theme } from '../../root/ThemeProvider';
import { useToast } from '../../root/toasts';

const FLAGS: Record<LocaleCode, string> = {
  en: '\u{1F1EC}\u{1F1E7}',
  da: '\u{1F1E9}\u{1F1F0}',
  sv: '\u{1F1F8}\u{1F1EA}',
  sk: '\u{1F1F8}\u{1F1F0}',
  es: '\u{1F1EA}\u{1F1F8}',
};

/**
 * Whether this system draws flags: a font that has them draws the two regional letters of a flag as one
 * glyph, narrower than the two letters apart; without one they stay two boxes.
 */
function systemDrawsFlags(): boolean {
  try {
    const context = document.createElement('canvas').getContext('2d');
    if (!context) return true;
    context.font = '32px sans-serif';
    const [first, second] = Array.from(FLAGS.en);
    return context.measureText(FLAGS.en).width < context.measureText(first!).width + context.measureText(second!).width - 1;
  } catch {
    return true;
  }
}

/**
 * The language menu's entries: flag, a blank and the name; no flag on Windows (which draws none) nor on a
 * system without a font that has them.
 */
export function languageChoices(userAgent: string, drawsFlags = true): Array<MenuOption<LocaleCode>> {
  const flags = drawsFlags && !userAgent.includes('Win');
  return LOCALES.map(({ code, name }) => ({ value: code, label: flags ? `${FLAGS[code]} ${name}` : name }));
}

let flagsDrawn: boolean | undefined;

/** Whether language menus of this page draw flags: not on Windows, nor where no font has them. */
export function flagsShown(): boolean {
  const userAgent = typeof navigator === 'undefined' ? '' : navigator.userAgent;
  return !userAgent.includes('Win') && (flagsDrawn ??= systemDrawsFlags());
}

export function LanguageSwitcher() {
  const { locale } = useLocale();
  const tc = useTranslations('common');
  const te = useTranslations('errors');
  const toast = useToast();
  const choose = (code: LocaleCode) => {
    setLocale(code).catch((error: unknown) => {
      console.error('Failed to change language:', error);
      toast.showError(te('language_change_failed_title'), te('language_change_failed_message'));
    });
  };
  return (
    <OptionMenu
      value={locale}
      options={languageChoices(typeof navigator === 'undefined' ? '' : navigator.userAgent, (flagsDrawn ??= systemDrawsFlags()))}
      onChange={choose}
      ariaLabel={tc('select_language')}
      size="full"
      align="end"
      className="settings-select"
    />
  );
}

function ThemeSelect() {
  const t = useTranslations('settings');
  const { theme, setTheme } = useTheme();
  const options: Array<MenuOption<Theme>> = [
    { value: 'system', label: t('language_appearance_settings.theme_system') },
    { value: 'light', label: t('language_appearance_settings.theme_light') },
    { value: 'dark', label: t('language_appearance_settings.theme_dark') },
  ];
  return (
    <OptionMenu
      value={theme}
      options={options}
      onChange={setTheme}
      ariaLabel={t('language_appearance_settings.color_theme')}
      size="full"
      align="end"
      className="settings-select"
    />
  );
}

export function LanguageAppearanceSettings() {
  const t = useTranslations('settings');
  return (
    <section className="settings-section" data-settings-section="language-appearance">
      <h2 className="settings-heading">{t('language_appearance_settings.title')}</h2>
      <p className="settings-description">{t('language_appearance_settings.description')}</p>
      <hr className="settings-divider" />
      <div className="settings-row" data-settings-row="language">
        <div className="settings-row-text">
          <div className="settings-row-title">{t('language_appearance_settings.language')}</div>
          <div className="settings-row-description">{t('language_appearance_settings.language_description')}</div>
        </div>
        <LanguageSwitcher />
      </div>
      <hr className="settings-divider-soft" />
      <div className="settings-row" data-settings-row="color-theme">
        <div className="settings-row-text">
          <div className="settings-row-title">{t('language_appearance_settings.color_theme')}</div>
          <div className="settings-row-description">{t('language_appearance_settings.color_theme_description')}</div>
        </div>
        <ThemeSelect />
      </div>
    </section>
  );
}
