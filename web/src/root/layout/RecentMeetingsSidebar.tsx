/**
 * The five newest meetings in the sidebar, refreshed every 30 s and when the network comes back (not on
 * focus), with a marker while a meeting records or processes, and "see all" to the home page's list.
 */
import { apiClient } from '../../lib/api';
import type { Meeting, Paginated } from '../../lib/api/types';
import { useApiData } from '../../lib/data';
import { AppLink } from '../../components/navigation/AppLink';
import { useTranslations } from '../LocaleProvider';
import { normalizePath } from '../routeTable';
import { navigate, useLocation } from '../router';

export const RECENT_MEETINGS_KEY = ['meetings', 'recent-sidebar'] as const;
export const RECENT_MEETINGS_COUNT = 5;
export const RECENT_MEETINGS_REFRESH_MS = 30_000;

export function seeAllMeetings(pathname: string): void {
  if (normalizePath(pathname) === '/') {
    document.getElementById('meetings')?.scrollIntoView({ behavior: 'smooth' });
  } else {
    navigate('/#meetings');
  }
}

export function RecentMeetingsSidebar() {
  const t = useTranslations('menu');
  const tm = useTranslations('meeting');
  const tc = useTranslations('common');
  const { pathname, search } = useLocation();
  const currentId = new URLSearchParams(search).get('id');
  const { data, error, isLoading } = useApiData<Paginated<Meeting>>(
    RECENT_MEETINGS_KEY,
    () => apiClient.meetings.meetingsList(undefined, undefined, undefined, undefined, undefined, RECENT_MEETINGS_COUNT),
    { refreshInterval: RECENT_MEETINGS_REFRESH_MS, refetchOnReconnect: true, refetchOnWindowFocus: false },
  );
  const meetings = data?.results ?? [];

  let body;
  if (isLoading && !data) body = <p className="sidebar-note">{tc('loading')}</p>;
  else if (error && !data) body = <p className="sidebar-note sidebar-note-error">{t('recent_meeting.failed_to_load')}</p>;
  else if (meetings.length === 0) body = <p className="sidebar-note">{t('recent_meeting.no_recent_meetings')}</p>;
  else
    body = (
      <ul className="sidebar-list">
        {meetings.map((meeting) => {
          const current = currentId !== null && currentId === String(meeting.id);
          return (
            <li key={meeting.id}>
              <AppLink
                href={`/meetings/detail?id=${encodeURIComponent(String(meeting.id))}`}
                className={`sidebar-meeting${current ? ' is-current' : ''}`}
                aria-current={current ? 'page' : undefined}
                data-meeting-id={meeting.id}
              >
                <span className="sidebar-meeting-title">{meeting.title || t('recent_meeting.untitled_meeting')}</span>
                {meeting.meeting_status === 'pending' && (
                  <span className="status-dot status-dot-pending" title={tm('list.status.in_progress')} />
                )}
                {meeting.meeting_status === 'processing' && (
                  <span className="status-dot status-dot-processing" title={tm('list.status.processing')} />
                )}
              </AppLink>
            </li>
          );
        })}
      </ul>
    );

  return (
    <section className="sidebar-section sidebar-recent" aria-labelledby="sidebar-recent-title">
      <h2 id="sidebar-recent-title" className="sidebar-heading">
        {t('recent_meeting.title')}
      </h2>
      {body}
      <button type="button" className="sidebar-see-all" onClick={() => seeAllMeetings(pathname)}>
        {t('recent_meeting.see_all')}
      </button>
    </section>
  );
}
