/**
 * The sidebar's teamspaces, shown only while the organization has teamspaces on; each links to its page.
 */
import { Plus } from '../../components/icons';
import { apiClient } from '../../lib/api';
import type { Teamspace } from '../../lib/api/types';
import { teamspacesEnabled, useApiData, useOrganizationSettings } from '../../lib/data';
import { AppLink } from '../../components/navigation/AppLink';
import { TeamspaceIcon } from '../../components/teamspaces/TeamspaceIcon';
import { useTranslations } from '../LocaleProvider';
import { normalizePath } from '../routeTable';
import { useLocation } from '../router';

export const TEAMSPACES_KEY = '/api/teamspaces';

export const teamspaceHref = (id: string) => `/teamspaces/detail?id=${encodeURIComponent(id)}`;

function TeamspaceNavItem({ teamspace, current }: { teamspace: Teamspace; current: boolean }) {
  return (
    <li>
      <AppLink
        href={teamspaceHref(String(teamspace.id))}
        className={`sidebar-item sidebar-teamspace${current ? ' is-current' : ''}`}
        aria-current={current ? 'page' : undefined}
        data-teamspace-id={teamspace.id}
      >
        <span className="sidebar-item-icon">
          <TeamspaceIcon icon={teamspace.icon} />
        </span>
        <span className="sidebar-item-label">{teamspace.name}</span>
      </AppLink>
    </li>
  );
}

function TeamspaceList({ onCreate }: { onCreate?: () => void }) {
  const t = useTranslations('teamspaces');
  const tc = useTranslations('common');
  const { pathname, search } = useLocation();
  const onTeamspacePage = normalizePath(pathname) === '/teamspaces/detail';
  const currentId = new URLSearchParams(search).get('id');
  const { data, isLoading } = useApiData<Teamspace[]>(TEAMSPACES_KEY, () => apiClient.teamspaces.teamspacesList());
  const teamspaces = data ?? [];
  return (
    <section className="sidebar-section" aria-labelledby="sidebar-teamspaces-title" data-teamspaces-nav="">
      <div className="sidebar-heading-row">
        <h2 id="sidebar-teamspaces-title" className="sidebar-heading">
          {t('nav.title')}
        </h2>
        {onCreate && (
          <button type="button" className="icon-btn sidebar-heading-action" aria-label={t('nav.new')} title={t('nav.new')} onClick={onCreate}>
            <Plus size={14} aria-hidden />
          </button>
        )}
      </div>
      {isLoading && !data ? (
        <p className="sidebar-note">{tc('loading')}</p>
      ) : teamspaces.length === 0 ? (
        <p className="sidebar-note">{t('nav.empty')}</p>
      ) : (
        <ul className="sidebar-list">
          {teamspaces.map((teamspace) => (
            <TeamspaceNavItem
              key={teamspace.id}
              teamspace={teamspace}
              current={onTeamspacePage && currentId === String(teamspace.id)}
            />
          ))}
        </ul>
      )}
    </section>
  );
}

/**
 * `onCreate` opens the create-teamspace dialog (the teamspace pages provide it); without it the "+"
 * button is not drawn.
 */
export function TeamspaceNavSection({ onCreate }: { onCreate?: () => void }) {
  const { data: settings } = useOrganizationSettings();
  if (!teamspacesEnabled(settings)) return null;
  return <TeamspaceList onCreate={onCreate} />;
}
