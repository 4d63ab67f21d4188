/**
 * The pre-meeting brief of one calendar event: what memory holds about the attendees (profile lines,
 * open commitments, when the user last met them), the last conversation and the related claims. The
 * brief is read once when the dialog opens; a failure offers a retry.
 */
import { Dialog } from '../../components/dialog/Dialog';
import { ClaimStateBadge } from '../../components/memory/ClaimStateBadge';
import { EntityLink } from '../../components/memory/EntityLink';
import { profileSnippet } from '../../components/memory/profileSnippet';
import { AppLink } from '../../components/navigation/AppLink';
import { apiClient } from '../../lib/api';
import { formatRelativeTime } from '../../lib/format/relativeTime';
import { formatShortDate } from '../../lib/format/shortDate';
import { useApiData } from '../../lib/data';
import { useLocale, useTranslations } from '../../root/LocaleProvider';

interface MeetingRef {
  id: string;
  title?: string | null;
  created_at?: string | null;
}

export interface BriefClaim {
  id: string;
  proposition: string;
  state: string;
  created_at?: string | null;
  source_meeting?: { id: string; title?: string | null } | null;
}

export interface BriefAttendee {
  email?: string | null;
  name?: string | null;
  is_organizer?: boolean;
  entity?: {
    id: string;
    name: string;
    profile?: string | null;
    teamspace_profiles?: Array<{ teamspace: { id: string; name: string }; profile?: string | null }>;
  } | null;
  open_commitments?: BriefClaim[];
  last_met?: { title?: string | null; created_at?: string | null } | null;
}

export interface MeetingBrief {
  event?: { title?: string | null; start_time?: string | null };
  last_conversation?: MeetingRef | null;
  attendees?: BriefAttendee[];
  related_claims?: BriefClaim[];
}

export const briefKey = (eventId: string) => `/api/memory/brief?event=${encodeURIComponent(eventId)}`;

/** Whether memory holds anything for the brief: an attendee known as an entity, or a related claim. */
export function briefHasMemory(brief: MeetingBrief): boolean {
  return (brief.attendees ?? []).some((a) => Boolean(a.entity)) || (brief.related_claims ?? []).length > 0;
}

const meetingHref = (id: string) => `/meetings/detail?id=${encodeURIComponent(id)}`;

function ClaimRow({ claim }: { claim: BriefClaim }) {
  const { locale } = useLocale();
  const age = claim.created_at ? formatRelativeTime(claim.created_at, new Date(), locale) : '';
  return (
    <li className="brief-claim">
      <span className="brief-claim-text">{claim.proposition}</span>
      <span className="brief-claim-meta">
        {claim.source_meeting && <AppLink href={meetingHref(claim.source_meeting.id)}>{claim.source_meeting.title ?? ''}</AppLink>}
        {claim.source_meeting && age && ' · '}
        {age}
        <ClaimStateBadge state={claim.state} />
      </span>
    </li>
  );
}

function Attendee({ attendee }: { attendee: BriefAttendee }) {
  const t = useTranslations('brief');
  const { locale, timeZone } = useLocale();
  const label = attendee.name || attendee.email || '';
  const entity = attendee.entity;
  return (
    <li className="brief-attendee">
      <div className="brief-attendee-head">
        {entity ? <EntityLink entity={{ id: entity.id, name: entity.name }}>{label || entity.name}</EntityLink> : <span>{label}</span>}
        {attendee.is_organizer && <span className="brief-organizer">{t('organizer')}</span>}
      </div>
      {entity ? (
        <>
          {profileSnippet(entity.profile) && <p className="brief-snippet">{profileSnippet(entity.profile)}</p>}
          {(entity.teamspace_profiles ?? []).map((p) =>
            profileSnippet(p.profile) ? (
              <p key={p.teamspace.id} className="brief-snippet">
                {p.teamspace.name} · {profileSnippet(p.profile)}
              </p>
            ) : null,
          )}
          {(attendee.open_commitments ?? []).length > 0 && (
            <ul className="brief-claims">
              {attendee.open_commitments!.map((claim) => (
                <ClaimRow key={claim.id} claim={claim} />
              ))}
            </ul>
          )}
          {attendee.last_met && (
            <p className="brief-note">
              {t('last_met', {
                meeting: attendee.last_met.title ?? '',
                date: attendee.last_met.created_at ? formatShortDate(attendee.last_met.created_at, locale, timeZone) : '',
              })}
            </p>
          )}
        </>
      ) : (
        <p className="brief-note">{t('no_memory')}</p>
      )}
    </li>
  );
}

export function BriefDialog({
  event,
  open,
  onOpenChange,
}: {
  event: { id: string; title?: string | null; start_time?: string | null };
  open: boolean;
  onOpenChange: (open: boolean) => void;
}) {
  const t = useTranslations('brief');
  const { locale, timeZone } = useLocale();
  const { data, error, isLoading, isFetching, refetch } = useApiData<MeetingBrief>(
    open ? briefKey(event.id) : null,
    () => apiClient.memory.memoryBriefRetrieve(event.id) as Promise<MeetingBrief>,
    { retry: false },
  );
  const start = event.start_time ? new Date(event.start_time) : null;
  const when =
    start && !Number.isNaN(start.getTime())
      ? new Intl.DateTimeFormat(locale, { weekday: 'short', month: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit', timeZone }).format(start)
      : '';

  let body;
  if (data === undefined && (isLoading || isFetching)) {
    body = (
      <div className="brief-loading" aria-busy="true">
        <span className="skeleton-line" />
        <span className="skeleton-line brief-loading-short" />
      </div>
    );
  } else if (data === undefined || error) {
    body = (
      <div className="brief-error">
        <p>{t('error')}</p>
        <button type="button" className="btn btn-outline btn-sm" onClick={() => void refetch()} disabled={isFetching}>
          {t('retry')}
        </button>
      </div>
    );
  } else if (!briefHasMemory(data)) {
    body = <p className="brief-note">{t('empty')}</p>;
  } else {
    const last = data.last_conversation;
    body = (
      <div className="brief-body">
        {last && (
          <p className="brief-last">
            {t('last_conversation_prefix')} <AppLink href={meetingHref(last.id)}>{last.title ?? ''}</AppLink>
            {last.created_at ? ` · ${formatShortDate(last.created_at, locale, timeZone)}` : ''}
          </p>
        )}
        <ul className="brief-attendees">
          {(data.attendees ?? []).map((attendee, index) => (
            <Attendee key={attendee.email ?? `${index}`} attendee={attendee} />
          ))}
        </ul>
        {(data.related_claims ?? []).length > 0 && (
          <section>
            <h3 className="brief-related-title">{t('related_title')}</h3>
            <ul className="brief-claims">
              {data.related_claims!.map((claim) => (
                <ClaimRow key={claim.id} claim={claim} />
              ))}
            </ul>
          </section>
        )}
      </div>
    );
  }

  return (
    <Dialog
      open={open}
      onOpenChange={onOpenChange}
      title={t('title')}
      description={
        <>
          <span className="brief-event-title">{event.title ?? ''}</span>
          {when && <span className="brief-event-when"> · {when}</span>}
        </>
      }
      data-brief=""
    >
      <div className="brief-content">{body}</div>
    </Dialog>
  );
}
