/**
 * One commitment of the open-loops list: the proposition, its meeting, age and due date, the entities it
 * is about, its state, and the button that marks it done or reopens it.
 */
import { Badge } from '../../components/badge/Badge';
import { ClaimStateBadge } from '../../components/memory/ClaimStateBadge';
import { EntityLink } from '../../components/memory/EntityLink';
import { AppLink } from '../../components/navigation/AppLink';
import { pathWithId } from '../../lib/api';
import { ENTITY_TYPES, type Claim } from '../../lib/api/types';
import { formatRelativeTime } from '../../lib/format/relativeTime';
import { formatShortDate } from '../../lib/format/shortDate';
import { useLocale, useTranslations } from '../../root/LocaleProvider';

export function ClaimMeta({ claim, showAge = true }: { claim: Claim; showAge?: boolean }) {
  const t = useTranslations('openLoops');
  const { locale, now, timeZone } = useLocale();
  const parts: React.ReactNode[] = [];
  if (claim.source_meeting) {
    parts.push(
      <AppLink key="meeting" href={pathWithId('/meetings/detail', claim.source_meeting.id)} className="claim-meeting">
        {claim.source_meeting.title || '—'}
      </AppLink>,
    );
  }
  if (showAge) parts.push(<span key="age">{formatRelativeTime(claim.created_at, now, locale)}</span>);
  if (claim.due_at) parts.push(<span key="due">{t('due_date', { date: formatShortDate(claim.due_at, locale, timeZone) })}</span>);
  return (
    <span className="claim-meta">
      {parts.flatMap((part, i) => (i === 0 ? [part] : [<span key={`sep${i}`}> · </span>, part]))}
    </span>
  );
}

export function ReferentBadges({ claim, except }: { claim: Claim; except?: string }) {
  const t = useTranslations('openLoops');
  return (
    <>
      {claim.referent_nodes
        .filter((entity) => String(entity.id) !== except)
        .map((entity) => (
          <Badge
            key={entity.id}
            tone="grey"
            title={(ENTITY_TYPES as readonly string[]).includes(entity.node_type) ? t(`referent_type.${entity.node_type as 'person'}`) : entity.node_type}
            data-referent={entity.id}
          >
            <EntityLink entity={entity} />
          </Badge>
        ))}
    </>
  );
}

export function ClaimRow({ claim, changing, onTransition }: { claim: Claim; changing: boolean; onTransition: (claim: Claim) => void }) {
  const t = useTranslations('openLoops');
  const done = claim.state === 'fulfilled';
  return (
    <li className="claim-row" data-claim-id={claim.id} data-claim-row-state={claim.state}>
      <div className="claim-main">
        <p className="claim-proposition">{claim.proposition}</p>
        <ClaimMeta claim={claim} />
        <div className="claim-badges">
          <ReferentBadges claim={claim} />
          <ClaimStateBadge state={claim.state} />
        </div>
      </div>
      <button type="button" className="btn btn-outline btn-sm claim-action" disabled={changing} onClick={() => onTransition(claim)} data-claim-action={done ? 'reopen' : 'mark_done'}>
        {done ? t('reopen') : t('mark_done')}
      </button>
    </li>
  );
}
