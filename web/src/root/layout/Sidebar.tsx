/** The sidebar: the main entries by the user's flags, teamspaces, recent meetings, help and the account. */
import { Bot, CircleHelp, House, LayoutTemplate, LifeBuoy, MessagesSquare, Waypoints, type LucideIcon } from '../../components/icons';
import type { CurrentUser } from '../../lib/api/types';
import { AppLink } from '../../components/navigation/AppLink';
import { useLocale, useTranslations } from '../LocaleProvider';
import { useLocation } from '../router';
import { AccountMenu } from './AccountMenu';
import { helpCenterUrl, openExternalLogged, supportMailto } from './externalLinks';
import { isCurrentEntry, sidebarEntries, type SidebarEntryKey } from './navigation';
import { RecentMeetingsSidebar } from './RecentMeetingsSidebar';
import { TeamspaceNavSection } from './TeamspaceNavSection';

const ENTRY_ICONS: Record<SidebarEntryKey, LucideIcon> = {
  home: House,
  ask_pexalo: MessagesSquare,
  memory: Waypoints,
  templates: LayoutTemplate,
  agents: Bot,
};

export function Sidebar({ user, onNavigate }: { user: CurrentUser | undefined; onNavigate?: () => void }) {
  const t = useTranslations('menu');
  const { locale } = useLocale();
  const { pathname } = useLocation();

  return (
    <nav className="sidebar-inner" aria-label="Pexalo" onClick={(event) => {
      if ((event.target as HTMLElement).closest('a')) onNavigate?.();
    }}>
      <ul className="sidebar-list sidebar-main">
        {sidebarEntries(user).map((entry) => {
          const Icon = ENTRY_ICONS[entry.key];
          const current = isCurrentEntry(entry, pathname);
          return (
            <li key={entry.key}>
              <AppLink
                href={entry.href}
                className={`sidebar-item${current ? ' is-current' : ''}`}
                aria-current={current ? 'page' : undefined}
                data-sidebar-entry={entry.key}
              >
                <span className="sidebar-item-icon">
                  <Icon size={18} aria-hidden />
                </span>
                <span className="sidebar-item-label">{t(entry.key)}</span>
              </AppLink>
            </li>
          );
        })}
      </ul>
      <TeamspaceNavSection />
      <RecentMeetingsSidebar />
      <div className="sidebar-spacer" />
      <ul className="sidebar-list sidebar-help">
        <li>
          <button type="button" className="sidebar-item" data-sidebar-entry="help_center" onClick={() => openExternalLogged(helpCenterUrl(locale))}>
            <span className="sidebar-item-icon">
              <CircleHelp size={18} aria-hidden />
            </span>
            <span className="sidebar-item-label">{t('help_center')}</span>
          </button>
        </li>
        <li>
          <button type="button" className="sidebar-item" data-sidebar-entry="contact_support" onClick={() => openExternalLogged(supportMailto())}>
            <span className="sidebar-item-icon">
              <LifeBuoy size={18} aria-hidden />
            </span>
            <span className="sidebar-item-label">{t('contact_support')}</span>
          </button>
        </li>
      </ul>
      <div className="sidebar-footer">
        <AccountMenu user={user} />
      </div>
    </nav>
  );
}
