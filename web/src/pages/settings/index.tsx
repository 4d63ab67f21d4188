/**
 * Route "/settings": the sections on the left, the chosen one on the right. `tab` chooses the section
 * (account by default and for unknown values); "agents" moves to the agents page. The organization
 * section is offered to administrators only; anyone else asking for it sees an empty right side.
 */
import { Building2, Monitor, Puzzle, User, type LucideIcon } from '../../components/icons';
import { Redirect } from '../../components/navigation/Redirect';
import { isDesktopShell } from '../../bridge';
import { useCurrentUser } from '../../lib/data';
import { useTranslations } from '../../root/LocaleProvider';
import { navigate, useQueryParam } from '../../root/router';
import { AccountSettings } from './AccountSettings';
import { DesktopSettings } from './DesktopSettings';
import { IntegrationsSettings } from './IntegrationsSettings';
import { LanguageAppearanceSettings } from './LanguageAppearanceSettings';
import { OrganizationSettingsSection } from './OrganizationSettings';
import { resolveSettingsTab, settingsTabAddress, SETTINGS_TABS, type SettingsTab } from './tabs';
import './settings.css';

const ICONS: Record<SettingsTab, LucideIcon> = {
  account: User,
  organization: Building2,
  integrations: Puzzle,
  app: Monitor,
};

function SettingsNav({ current, isAdmin }: { current: SettingsTab; isAdmin: boolean }) {
  const t = useTranslations('settings');
  const tabs = SETTINGS_TABS.filter((tab) => tab !== 'organization' || isAdmin);
  return (
    <nav className="settings-nav" aria-label={t('nav.aria_label')}>
      <h1 className="settings-nav-title">{t('title')}</h1>
      <ul>
        {tabs.map((tab) => {
          const Icon = ICONS[tab];
          return (
            <li key={tab}>
              <button
                type="button"
                className={`settings-nav-item${tab === current ? ' is-current' : ''}`}
                aria-current={tab === current ? 'page' : undefined}
                data-settings-tab={tab}
                onClick={() => navigate(settingsTabAddress(tab), { replace: true })}
              >
                <Icon size={16} aria-hidden />
                <span>{t(`nav.${tab}`)}</span>
              </button>
            </li>
          );
        })}
      </ul>
    </nav>
  );
}

function AppSection() {
  return (
    <>
      <LanguageAppearanceSettings />
      {isDesktopShell() && <DesktopSettings />}
    </>
  );
}

export default function SettingsPage() {
  const requested = resolveSettingsTab(useQueryParam('tab'));
  const { data: user } = useCurrentUser();
  if ('redirect' in requested) return <Redirect to={requested.redirect} keepQuery={false} />;
  const { tab } = requested;
  const isAdmin = user?.is_admin === true;
  return (
    <main className="settings-page" data-settings-page="" data-settings-current={tab}>
      <SettingsNav current={tab} isAdmin={isAdmin} />
      <div className="settings-content">
        <div className="settings-column">
          {tab === 'account' && <AccountSettings />}
          {tab === 'organization' && isAdmin && <OrganizationSettingsSection />}
          {tab === 'integrations' && <IntegrationsSettings />}
          {tab === 'app' && <AppSection />}
        </div>
      </div>
    </main>
  );
}
