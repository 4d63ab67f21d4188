/**
 * Route "/shared?id={meeting id}": the read-only view of a meeting opened through its share link, for
 * visitors who may not be signed in. A signed-in visitor who may open the meeting itself is sent on to
 * the meeting page; when that load fails, the page remembers it and stays the shared view.
 */
import { useEffect, useState } from 'react';
import { BrandTile, CompanyLogo } from '../../components/brand/CompanyLogo';
import { SummaryMarkdown } from '../../components/meeting-content/SummaryMarkdown';
import { TranscriptList, useSegmentFocus } from '../../components/meeting-content/TranscriptList';
import type { Speaker, TranscriptSegment } from '../../components/meeting-content/transcriptModel';
import { AppLink } from '../../components/navigation/AppLink';
import { ApiError, apiClient, pathWithId, readIdParam } from '../../lib/api';
import { getMarketingUrl } from '../../lib/api/environments';
import { useApiData } from '../../lib/data';
import { useAuth } from '../../root/auth';
import { useLocale, useTranslations } from '../../root/LocaleProvider';
import { openExternalLogged } from '../../root/layout/externalLinks';
import { navigate, useLocation } from '../../root/router';
import { IntroPanel } from '../home/IntroPanel';
import { CopySummaryButton } from '../../components/meeting-content/CopySummaryButton';
import { retryUnlessRefused } from '../meetings/detail/retry';
import '../../components/meeting-content/meetingContent.css';
import '../home/home.css';
import './shared.css';

export const TIME_STAMP_SCROLL_DELAY_MS = 100;
export const NO_ID_TEXT = 'No meeting ID provided';

export interface SharedMeeting {
  title?: string | null;
  created_at?: string | null;
  duration_min?: number | null;
  created_by?: string | null;
  summary?: string | null;
  speakers?: Speaker[];
  transcript?: TranscriptSegment[];
}

/** A failed load of the shared meeting: the service's text and the status. */
export class SharedMeetingError extends Error {
  constructor(
    message: string,
    readonly status: number | undefined,
  ) {
    super(message);
  }
}

export async function loadSharedMeeting(id: string): Promise<SharedMeeting> {
  try {
    return (await apiClient.meetings.meetingsSharedRetrieve(id)) as SharedMeeting;
  } catch (error) {
    const detail = error instanceof ApiError ? (error.body as { detail?: unknown } | null)?.detail : undefined;
    const message = typeof detail === 'string' && detail ? detail : error instanceof Error && error.message ? error.message : 'Failed to fetch shared meeting';
    throw new SharedMeetingError(message, error instanceof ApiError ? error.status : undefined);
  }
}

export const signInTarget = (id: string) => encodeURIComponent(`/shared?id=${id}`);

function SharedHeader({ id, authLoading, signedIn }: { id: string; authLoading: boolean; signedIn: boolean }) {
  const t = useTranslations('meeting');
  const redirect = signInTarget(id);
  return (
    <header className="shared-header" data-shared-header="">
      <AppLink href="/" className="shared-wordmark">
        <CompanyLogo size={24} plain />
      </AppLink>
      <div className="shared-header-actions">
        {authLoading ? (
          <span className="shared-header-placeholder" aria-hidden />
        ) : signedIn ? (
          <AppLink href="/" className="btn btn-primary btn-sm" data-go-to-dashboard="">
            {t('shared.go_to_dashboard')}
          </AppLink>
        ) : (
          <>
            <AppLink href={`/login?redirectTo=${redirect}`} className="btn btn-outline btn-sm" data-sign-in="">
              {t('shared.sign_in_button')}
            </AppLink>
            <AppLink href={`/register?redirectTo=${redirect}`} className="btn btn-primary btn-sm" data-sign-up="">
              {t('shared.sign_up_button')}
            </AppLink>
          </>
        )}
      </div>
    </header>
  );
}

function formatDate(value: string | null | undefined, locale: string, timeZone: string): string | null {
  if (!value) return null;
  const date = new Date(value);
  if (Number.isNaN(date.getTime())) return null;
  return new Intl.DateTimeFormat(locale, { year: 'numeric', month: 'long', day: 'numeric', timeZone }).format(date);
}

function SharedContent({ meeting }: { meeting: SharedMeeting }) {
  const t = useTranslations('meeting');
  const { locale, timeZone } = useLocale();
  const [tab, setTab] = useState<'summary' | 'transcript'>('summary');
  const focus = useSegmentFocus();
  const date = formatDate(meeting.created_at, locale, timeZone);
  const minutes = typeof meeting.duration_min === 'number' && meeting.duration_min > 0 ? meeting.duration_min : null;

  const onTimeStamp = (stamp: string) => {
    if (tab === 'transcript') return focus.focus(stamp);
    setTab('transcript');
    setTimeout(() => focus.focus(stamp), TIME_STAMP_SCROLL_DELAY_MS);
  };

  return (
    <article className="shared-meeting" data-shared-meeting="">
      <h1>{meeting.title || t('detail.title.untitled')}</h1>
      <div className="shared-facts">
        {date && <span>{date}</span>}
        {minutes !== null && <span data-shared-duration="">{`${minutes} min`}</span>}
        {meeting.created_by && <span>{t('shared.shared_by', { name: meeting.created_by })}</span>}
      </div>
      <div className="meeting-tabs" role="tablist">
        {(['summary', 'transcript'] as const).map((key) => (
          <button
            key={key}
            type="button"
            role="tab"
            aria-selected={tab === key}
            className={`meeting-tab${tab === key ? ' is-active' : ''}`}
            onClick={() => setTab(key)}
            data-tab={key}
          >
            {t(`detail.tabs.${key}`)}
          </button>
        ))}
      </div>
      {tab === 'summary' ? (
        meeting.summary ? (
          <div className="shared-summary">
            <div className="shared-summary-tools">
              <CopySummaryButton summary={meeting.summary} />
            </div>
            <SummaryMarkdown text={meeting.summary} onTimeStamp={onTimeStamp} />
          </div>
        ) : (
          <p className="shared-empty">{t('detail.summary.no_summary')}</p>
        )
      ) : (meeting.transcript ?? []).length > 0 ? (
        <TranscriptList segments={meeting.transcript ?? []} speakers={meeting.speakers ?? []} register={focus.register} tinted={focus.tinted} />
      ) : (
        <p className="shared-empty">{t('detail.transcript.no_transcript')}</p>
      )}
      <button type="button" className="shared-powered" onClick={() => openExternalLogged(getMarketingUrl('home'))} data-powered-by="">
        <BrandTile size={18} />
        {t('shared.powered_by')}
      </button>
    </article>
  );
}

function SharedError({ error }: { error: unknown }) {
  const t = useTranslations('meeting');
  const status = error instanceof SharedMeetingError ? error.status : undefined;
  const [title, description] =
    status === 403
      ? [t('shared.access_denied_title'), t('shared.access_denied_description')]
      : status === 404
        ? [t('shared.not_found_title'), t('shared.not_found_description')]
        : [t('shared.error_title'), t('shared.error_description')];
  return (
    <div className="shared-error" data-shared-error={status ?? 'other'}>
      <BrandTile size={64} />
      <h1>{title}</h1>
      <p>{description}</p>
    </div>
  );
}

function SignUpPanel({ id, onClose }: { id: string; onClose: () => void }) {
  const t = useTranslations('meeting');
  return (
    <div className="shared-signup" data-signup-panel="">
      <IntroPanel onDismiss={onClose} dismissLabel={t('shared.close_panel')}>
        <AppLink href={`/register?redirectTo=${signInTarget(id)}`} className="btn btn-primary shared-signup-cta">
          {t('shared.signup_cta')}
        </AppLink>
      </IntroPanel>
    </div>
  );
}

function SharedView({ id }: { id: string }) {
  const { isAuthenticated, isLoading: authLoading } = useAuth();
  const [memberFailed, setMemberFailed] = useState(false);
  const [panelClosed, setPanelClosed] = useState(false);
  const shared = useApiData<SharedMeeting>(['shared-meeting', id], () => loadSharedMeeting(id), { retry: false, refetchOnWindowFocus: false });
  const tryMember = isAuthenticated && !memberFailed;
  const member = useApiData(tryMember ? `/api/meetings/${id}` : null, () => apiClient.meetings.meetingsRetrieve(id), { retry: retryUnlessRefused });
  const redirecting = tryMember && member.data !== undefined;

  useEffect(() => {
    if (tryMember && member.error) setMemberFailed(true);
  }, [tryMember, member.error]);
  useEffect(() => {
    if (redirecting) navigate(pathWithId('/meetings/detail', id), { replace: true });
  }, [redirecting, id]);

  const settling = shared.isLoading || authLoading || (tryMember && !member.error) || redirecting;
  return (
    <div className="shared-page" data-shared-page="">
      <SharedHeader id={id} authLoading={authLoading} signedIn={isAuthenticated} />
      <div className="shared-body">
        {settling ? (
          <div className="shared-loading" data-shared-loading="">
            <span className="inline-spinner" aria-hidden />
          </div>
        ) : shared.error || !shared.data ? (
          <SharedError error={shared.error} />
        ) : (
          <div className="shared-layout">
            <SharedContent meeting={shared.data} />
            {!isAuthenticated && !panelClosed && <SignUpPanel id={id} onClose={() => setPanelClosed(true)} />}
          </div>
        )}
      </div>
    </div>
  );
}

export default function SharedPage() {
  const { search } = useLocation();
  const id = readIdParam(search);
  if (!id) return <p className="shared-no-id">{NO_ID_TEXT}</p>;
  return <SharedView key={id} id={id} />;
}
