/**
 * Route "/teamspaces/detail?id={teamspace id}": the meetings shared with a teamspace, headed by its
 * name and icon, with its actions menu. Without a valid id, or when the service answers 404 or 403,
 * it is the not-found page; another failure offers a retry.
 */
import { MeetingsList } from '../../../components/meetings-list/MeetingsList';
import { TeamspaceActionsMenu } from '../../../components/teamspaces/TeamspaceActionsMenu';
import { TeamspaceIcon } from '../../../components/teamspaces/TeamspaceIcon';
import { isMissing, useTeamspace } from '../../../components/teamspaces/teamspaceData';
import { readIdParam } from '../../../lib/api';
import { useTranslations } from '../../../root/LocaleProvider';
import { useLocation } from '../../../root/router';
import { NotFoundPage } from '../../not-found';
import '../../../components/teamspaces/teamspaces.css';

export default function TeamspaceView() {
  const t = useTranslations('teamspaces');
  const { search } = useLocation();
  const id = readIdParam(search);
  const { data: teamspace, error, isLoading, refetch } = useTeamspace(id);

  if (!id || (error && isMissing(error))) return <NotFoundPage />;
  if (error && !teamspace) {
    return (
      <div className="teamspace-page-state" data-teamspace-state="error">
        <p>{t('view.load_error')}</p>
        <button type="button" className="btn btn-primary" onClick={() => void refetch()} data-teamspace-retry="">
          {t('view.retry')}
        </button>
      </div>
    );
  }
  if (isLoading || !teamspace) {
    return (
      <div className="teamspace-page-state" data-teamspace-state="loading">
        <span className="inline-spinner" aria-hidden />
      </div>
    );
  }
  return (
    <div className="teamspace-page" data-teamspace-page={teamspace.id}>
      <MeetingsList
        key={teamspace.id}
        teamspaceId={String(teamspace.id)}
        heading={
          <span className="teamspace-page-heading">
            <span className="teamspace-chosen-icon" aria-hidden>
              <TeamspaceIcon icon={teamspace.icon} size={18} />
            </span>
            {teamspace.name}
          </span>
        }
        headerControls={<TeamspaceActionsMenu teamspace={teamspace} variant="button" />}
      />
    </div>
  );
}
