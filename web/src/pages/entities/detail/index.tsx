/**
 * Route "/entities/detail?id={entity id}": one entity of the memory with its profile, teamspace
 * profiles, related entities, observations, claims and meetings. Without a valid id, or while the user
 * does not have entity pages, it is the not-found page. Sections without content are left out.
 */
import { Badge } from '../../../components/badge/Badge';
import { Markdown } from '../../../components/chat/Markdown';
import { ClaimStateBadge } from '../../../components/memory/ClaimStateBadge';
import { EntityLink, entityNodeKey } from '../../../components/memory/EntityLink';
import { AppLink } from '../../../components/navigation/AppLink';
import { apiClient, pathWithId, readIdParam } from '../../../lib/api';
import { ENTITY_TYPES, type Claim, type EntityMeeting, type EntityNode, type EntityRelation, type Paginated } from '../../../lib/api/types';
import { featureFlag, useApiData, useApiPages, useCurrentUser } from '../../../lib/data';
import { formatRelativeTime } from '../../../lib/format/relativeTime';
import { formatShortDate } from '../../../lib/format/shortDate';
import { useLocale, useTranslations } from '../../../root/LocaleProvider';
import { useLocation } from '../../../root/router';
import { NotFoundPage } from '../../not-found';
import { ClaimMeta, ReferentBadges } from '../../memory/ClaimRow';
import { ENTITY_CLAIM_STATES, groupRelations, orderClaims, stripNameHeading } from './entityModel';
import '../../memory/memory.css';
import './entity.css';

export const RELATED_PAGE_SIZE = 100;
export const CLAIMS_PAGE_SIZE = 100;
export const MEETINGS_PAGE_SIZE = 20;

function typeLabel(t: ReturnType<typeof useTranslations<'entityPages'>>, type: string): string {
  return (ENTITY_TYPES as readonly string[]).includes(type) ? t(`type.${type as 'person'}`) : type;
}

function Skeleton() {
  return (
    <div className="entity-page" data-entity-state="loading" aria-busy="true">
      <span className="skeleton-line skeleton-line-title" />
      <span className="skeleton-line skeleton-line-short" />
      <span className="skeleton-line" />
      <span className="skeleton-line" />
    </div>
  );
}

function Section({ title, hint, name, children }: { title: string; hint?: string; name: string; children: React.ReactNode }) {
  return (
    <section className="entity-section" data-entity-section={name}>
      <h2>{title}</h2>
      {hint && <p className="entity-section-hint">{hint}</p>}
      {children}
    </section>
  );
}

function RelatedSection({ id }: { id: string }) {
  const t = useTranslations('entityPages');
  const { data } = useApiData<Paginated<EntityRelation>>(['entity-related', id], () => apiClient.memory.memoryNodesRelatedList(id, undefined, RELATED_PAGE_SIZE), {
    retry: false,
  });
  const groups = groupRelations(data?.results ?? []);
  if (groups.length === 0) return null;
  return (
    <Section title={t('related.title')} name="related">
      <dl className="related-groups">
        {groups.map((group) => (
          <div key={group.key} className="related-group" data-related-group={group.key}>
            <dt>{translateRelation(t, group.key)}</dt>
            <dd>
              {group.entities.map((entity) => (
                <EntityLink key={entity.id} entity={entity} className="related-entity" />
              ))}
            </dd>
          </div>
        ))}
      </dl>
    </Section>
  );
}

const RELATION_KEYS = new Set(['works_at', 'member_of', 'client_of', 'vendor_of', 'works_on', 'part_of', 'related_to'].flatMap((e) => [`${e}.outgoing`, `${e}.incoming`]));

function translateRelation(t: ReturnType<typeof useTranslations<'entityPages'>>, key: string): string {
  return RELATION_KEYS.has(key) ? t(`related.${key as 'works_at.outgoing'}`) : key.split('.')[0]!.replace(/_/g, ' ');
}

function ClaimsSection({ id }: { id: string }) {
  const t = useTranslations('entityPages');
  const { data } = useApiData<Paginated<Claim>>(['entity-claims', id], () =>
    apiClient.memory.memoryClaimsList(undefined, undefined, undefined, CLAIMS_PAGE_SIZE, undefined, id, undefined, ENTITY_CLAIM_STATES),
  );
  const claims = orderClaims(data?.results ?? []);
  if (claims.length === 0) return null;
  return (
    <Section title={t('claims_title')} name="claims">
      <ul className="entity-claims">
        {claims.map((claim) => (
          <li key={claim.id} className="entity-claim" data-claim-id={claim.id}>
            <p className="claim-proposition">{claim.proposition}</p>
            <ClaimMeta claim={claim} showAge={false} />
            <div className="claim-badges">
              <ReferentBadges claim={claim} except={id} />
              <ClaimStateBadge state={claim.state} />
            </div>
          </li>
        ))}
      </ul>
    </Section>
  );
}

function MeetingsSection({ id }: { id: string }) {
  const t = useTranslations('entityPages');
  const { locale, timeZone } = useLocale();
  const pages = useApiPages<EntityMeeting>(['entity-meetings', id], (cursor) => apiClient.memory.memoryNodesMeetingsList(id, cursor, MEETINGS_PAGE_SIZE));
  if (pages.rows.length === 0) return null;
  return (
    <Section title={t('meetings_title')} name="meetings">
      <ul className="entity-meetings">
        {pages.rows.map((row) => (
          <li key={row.id} className="entity-meeting" data-entity-meeting={row.id}>
            <div className="entity-meeting-head">
              <AppLink href={pathWithId('/meetings/detail', row.meeting.id)}>{row.meeting.title || '—'}</AppLink>
              <span className="entity-date">{formatShortDate(row.meeting.created_at, locale, timeZone)}</span>
            </div>
            {row.observation && <p>{row.observation}</p>}
          </li>
        ))}
      </ul>
      {pages.hasMore && (
        <button type="button" className="btn btn-outline btn-sm" disabled={pages.isLoadingMore} onClick={pages.loadMore} data-load-more-meetings="">
          {t('load_more')}
        </button>
      )}
    </Section>
  );
}

function EntityView({ entity }: { entity: EntityNode }) {
  const t = useTranslations('entityPages');
  const { locale, now, timeZone } = useLocale();
  const profile = entity.profile ? stripNameHeading(entity.profile, entity.name) : '';
  const teamspaceProfiles = (entity.teamspace_profiles ?? []).filter((p) => p.profile?.trim());
  const observations = entity.additional_observations ?? [];
  const id = String(entity.id);
  return (
    <article className="entity-page" data-entity-page={id}>
      <header className="entity-head">
        <h1>{entity.name}</h1>
        <div className="entity-head-meta">
          <Badge tone="grey" data-entity-type={entity.node_type}>
            {typeLabel(t, entity.node_type)}
          </Badge>
          {entity.last_touched && <span>{t('last_touched', { date: formatRelativeTime(entity.last_touched, now, locale) })}</span>}
          {entity.aliases && entity.aliases.length > 0 && <span data-entity-aliases="">{t('aliases_label', { aliases: entity.aliases.join(', ') })}</span>}
        </div>
      </header>
      {profile.trim() && (
        <div className="entity-profile markdown-body" data-entity-profile="">
          <Markdown text={profile} variant="profile" />
        </div>
      )}
      {teamspaceProfiles.map((p) => (
        <Section key={p.teamspace.id} title={t('teamspace_profile_title', { teamspace: p.teamspace.name })} name="teamspace-profile">
          <div className="entity-profile markdown-body">
            <Markdown text={p.profile} variant="profile" />
          </div>
        </Section>
      ))}
      <RelatedSection id={id} />
      {observations.length > 0 && (
        <Section title={t('from_your_meetings.title')} hint={t('from_your_meetings.hint')} name="observations">
          <ul className="entity-observations">
            {observations.map((o) => (
              <li key={o.id}>
                <p>{o.observation}</p>
                <span className="claim-meta">
                  <AppLink href={pathWithId('/meetings/detail', o.meeting.id)}>{o.meeting.title || '—'}</AppLink>
                  <span> · </span>
                  <span>{formatShortDate(o.created_at, locale, timeZone)}</span>
                </span>
              </li>
            ))}
          </ul>
        </Section>
      )}
      <ClaimsSection id={id} />
      <MeetingsSection id={id} />
    </article>
  );
}

function EntityLoader({ id }: { id: string }) {
  const t = useTranslations('entityPages');
  const { data, error, isLoading, refetch } = useApiData<EntityNode>(entityNodeKey(id), () => apiClient.memory.memoryNodesRetrieve(id), {
    retry: false,
  });
  if (isLoading) return <Skeleton />;
  if (error || !data) {
    return (
      <div className="entity-page memory-empty" data-entity-state="error">
        <p>{t('error')}</p>
        <button type="button" className="btn btn-outline btn-sm" onClick={() => void refetch()}>
          {t('retry')}
        </button>
      </div>
    );
  }
  return <EntityView entity={data} />;
}

export default function EntityPage() {
  const { search } = useLocation();
  const id = readIdParam(search);
  const { data: user, isLoading } = useCurrentUser();
  if (!user && isLoading) return <Skeleton />;
  if (!id || !featureFlag(user, 'entity_pages')) return <NotFoundPage />;
  return <EntityLoader key={id} id={id} />;
}
