/**
 * Route "/settings": the application settings (language and colour theme, and inside the desktop shell the
 * desktop settings below them).
 */
import { isDesktopShell } from '../../bridge';
import { DesktopSettings } from './DesktopSettings';
import { LanguageAppearanceSettings } from './LanguageAppearanceSettings';
import './settings.css';

export default function SettingsPage() {
  return (
    <main className="settings-page" data-settings-page="">
      <div className="settings-column">
        <LanguageAppearanceSettings />
        {isDesktopShell() && <DesktopSettings />}
      </div>
    </main>
  );
}
