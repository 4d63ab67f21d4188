/**
 * The sidebar's teamspaces, shown only while the organization has teamspaces on: each links to its page
 * and has the teamspace actions menu, whose member list loads once the pointer first entered the row.
 * The "+" button opens the create dialog; a created teamspace's page opens at once.
 */
import { useState } from 'react';
import { Plus } from '../../components/icons';
import type { Teamspace } from '../../lib/api/types';
import { teamspacesEnabled, useOrganizationSettings } from '../../lib/data';
import { AppLink } from '../../components/navigation/AppLink';
import { CreateTeamspaceDialog } from '../../components/teamspaces/CreateTeamspaceDialog';
import { TeamspaceActionsMenu } from '../../components/teamspaces/TeamspaceActionsMenu';
import { TeamspaceIcon } from '../../components/teamspaces/TeamspaceIcon';
import { teamspaceHref, useTeamspaces } from '../../components/teamspaces/teamspaceData';
import { useTranslations } from '../LocaleProvider';
import { normalizePath } from '../routeTable';
import { navigate, useLocation } from '../router';

export { TEAMSPACES_KEY, teamspaceHref } from '../../components/teamspaces/teamspaceData';

function TeamspaceNavItem({ teamspace, current }: { teamspace: Teamspace; current: boolean }) {
  const [hovered, setHovered] = useState(false);
  return (
    <li className="sidebar-teamspace-row" onPointerEnter={() => setHovered(true)}>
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
      <TeamspaceActionsMenu teamspace={teamspace} variant="icon" loadMembers={hovered} />
    </li>
  );
}

function TeamspaceList() {
  const t = useTranslations('teamspaces');
  const tc = useTranslations('common');
  const { pathname, search } = useLocation();
  const [creating, setCreating] = useState(false);
  const onTeamspacePage = normalizePath(pathname) === '/teamspaces/detail';
  const currentId = new URLSearchParams(search).get('id');
  const { data, isLoading } = useTeamspaces();
  const teamspaces = data ?? [];
  return (
    <section className="sidebar-section" aria-labelledby="sidebar-teamspaces-title" data-teamspaces-nav="">
      <div className="sidebar-heading-row">
        <h2 id="sidebar-teamspaces-title" className="sidebar-heading">
          {t('nav.title')}
        </h2>
        <button
          type="button"
          className="icon-btn sidebar-heading-action"
          aria-label={t('nav.new')}
          title={t('nav.new')}
          onClick={() => setCreating(true)}
          data-teamspace-new=""
        >
          <Plus size={14} aria-hidden />
        </button>
      </div>
      {isLoading && !data ? (
        <p className="sidebar-note">{tc('loading')}</p>
      ) : teamspaces.length === 0 ? (
        <p className="sidebar-note">{t('nav.empty')}</p>
      ) : (
        <ul className="sidebar-list">
          {teamspaces.map((teamspace) => (
            <TeamspaceNavItem key={teamspace.id} teamspace={teamspace} current={onTeamspacePage && currentId === String(teamspace.id)} />
          ))}
        </ul>
      )}
      <CreateTeamspaceDialog open={creating} onOpenChange={setCreating} onCreated={(made) => navigate(teamspaceHref(String(made.id)))} />
    </section>
  );
}

export function TeamspaceNavSection() {
  const { data: settings } = useOrganizationSettings();
  if (!teamspacesEnabled(settings)) return null;
  return <TeamspaceList />;
}
