/**
 * The user's meetings, newest first, 20 at a time: a search field, endless scrolling by cursor, a status
 * poll for each row that is still recording or processing, the owner's access menu on each row, and a
 * filter by label.
 * Restricted to one teamspace when given one. Reloads when the meetings-changed notice fires.
 */
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { apiClient } from '../../lib/api';
import type { MeetingStatusInfo, Paginated } from '../../lib/api/types';
import { callApi, invalidateApiData, setApiData, useApiData, useCurrentUser } from '../../lib/data';
import { useApiPages } from '../../lib/data/useApiPages';
import type { InfiniteData } from '@tanstack/react-query';
import { useLocale, useTranslations } from '../../root/LocaleProvider';
import { announceMeetingsChanged, onMeetingsChanged } from '../../root/layout/meetingsChanged';
import { useToast } from '../../root/toasts';
import { Badge } from '../badge/Badge';
import { LabelBadgeGroup } from '../labels/LabelBadge';
import { LabelPopover } from '../labels/LabelPopover';
import { Monitor, Search, Smartphone, Upload } from '../icons';
import { AppLink } from '../navigation/AppLink';
import { MeetingGeneralAccessDropdown, type GeneralAccessChange } from '../meeting-access/MeetingGeneralAccessDropdown';
import {
  MEETINGS_PAGE_SIZE,
  STATUS_POLL_MS,
  isOwnMeeting,
  meetingsListKey,
  needsStatusPolling,
  refreshMeetingLists,
  withAccessChange,
  type MeetingRow,
} from './meetingsListModel';
import './meetings-list.css';

export interface MeetingsListProps {
  teamspaceId?: string | null;
  /** The heading (default: the home page's "recent meetings"). */
  heading?: ReactNode;
  headerControls?: ReactNode;
}

export function MeetingsList({ teamspaceId = null, heading, headerControls }: MeetingsListProps) {
  const t = useTranslations('dashboard');
  const tm = useTranslations('meeting');
  const { showSuccess, showApiError } = useToast();
  const { data: user } = useCurrentUser();
  const [search, setSearch] = useState('');
  const [labels, setLabels] = useState<Array<string | number>>([]);
  const key = meetingsListKey({ teamspaceId, search, labels });
  const list = useApiPages<MeetingRow>(key, (cursor) =>
    apiClient.meetings.meetingsList(undefined, cursor, undefined, undefined, labels, MEETINGS_PAGE_SIZE, search || undefined, teamspaceId ?? undefined),
  );

  useEffect(() => onMeetingsChanged(() => void refreshMeetingLists()), []);

  const marker = useRef<HTMLDivElement | null>(null);
  const loadMore = useRef(list.loadMore);
  loadMore.current = list.loadMore;
  useEffect(() => {
    const element = marker.current;
    if (!element || typeof IntersectionObserver === 'undefined') return;
    const observer = new IntersectionObserver((entries) => {
      if (entries.some((entry) => entry.isIntersecting)) loadMore.current();
    }, { threshold: 0.1 });
    observer.observe(element);
    return () => observer.disconnect();
  }, [list.hasMore, list.rows.length]);

  const changeAccess = async (row: MeetingRow, change: GeneralAccessChange) => {
    const previous = setApiData<InfiniteData<Paginated<MeetingRow>>>(key, (pages) => withAccessChange(pages, row.id, change, teamspaceId));
    try {
      await callApi(() =>
        apiClient.meetings.meetingsSharePartialUpdate(row.id, { general_access: change.generalAccess, teamspace_id: change.teamspaceId }),
      );
      showSuccess(tm('detail.share.toast.saved_message'));
    } catch (error) {
      setApiData(key, previous);
      showApiError(error, 'updating sharing');
    }
  };

  const filtered = search !== '' || labels.length > 0;
  let body: ReactNode;
  if (list.isLoading) {
    body = (
      <ul className="meetings-list-rows" aria-busy="true">
        {[0, 1, 2].map((i) => (
          <li key={i} className="meetings-list-placeholder" />
        ))}
      </ul>
    );
  } else if (list.error && list.rows.length === 0) {
    body = <p className="meetings-list-note meetings-list-error">{t('recent_meetings.error_message')}</p>;
  } else if (list.rows.length === 0) {
    body = (
      <p className="meetings-list-note">
        {filtered ? tm('list.empty_message_filtered') : t('recent_meetings.empty_message')}
      </p>
    );
  } else {
    body = (
      <ul className="meetings-list-rows">
        {list.rows.map((row) => (
          <MeetingListRow key={row.id} row={row} isOwner={isOwnMeeting(row, user?.email)} onAccessChange={changeAccess} />
        ))}
      </ul>
    );
  }

  return (
    <section id="meetings" className="meetings-list" aria-labelledby="meetings-list-heading">
      <header className="meetings-list-header">
        <h2 id="meetings-list-heading" className="meetings-list-heading">
          {heading ?? t('recent_meetings.title')}
        </h2>
        <div className="meetings-list-controls">
          <label className="meetings-list-search">
            <Search size={16} aria-hidden="true" />
            <input
              type="search"
              value={search}
              placeholder={tm('list.search_placeholder')}
              aria-label={tm('list.search_placeholder')}
              onChange={(event) => setSearch(event.target.value)}
            />
          </label>
          <LabelPopover variant="filter" showClear selectedIds={labels} onChange={(ids) => setLabels(ids)} />
          {headerControls}
        </div>
      </header>
      {body}
      {list.hasMore && (
        <div ref={marker} className="meetings-list-more" data-testid="meetings-list-more">
          {list.isLoadingMore && <span className="inline-spinner" role="status" aria-label={tm('list.loading_more')} />}
        </div>
      )}
    </section>
  );
}

const SOURCE_ICON = { mobile_recording: Smartphone, audio_upload: Upload } as const;

function MeetingListRow({
  row,
  isOwner,
  onAccessChange,
}: {
  row: MeetingRow;
  isOwner: boolean;
  onAccessChange: (row: MeetingRow, change: GeneralAccessChange) => void;
}) {
  const t = useTranslations('dashboard');
  const tm = useTranslations('meeting');
  const { locale, timeZone } = useLocale();
  useStatusPoll(row);
  const Icon = SOURCE_ICON[row.source as keyof typeof SOURCE_ICON] ?? Monitor;
  const created = row.created_at ? new Date(row.created_at) : null;
  const when =
    created && !Number.isNaN(created.getTime())
      ? new Intl.DateTimeFormat(locale, { month: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit', timeZone }).format(created)
      : '';
  return (
    <li>
      <AppLink href={`/meetings/detail?id=${encodeURIComponent(row.id)}`} className="meetings-list-row" data-meeting-id={row.id}>
        <span className="meetings-list-icon" aria-hidden="true">
          <Icon size={18} />
        </span>
        <span className="meetings-list-main">
          <span className="meetings-list-title">{row.title || t('recent_meetings.untitled_meeting')}</span>
          <span className="meetings-list-meta">
            <time dateTime={row.created_at}>{when}</time>
          </span>
        </span>
        <span className="meetings-list-side">
          <MeetingGeneralAccessDropdown
            mode="compact"
            generalAccess={row.general_access ?? 'restricted'}
            sharedTeamspace={row.shared_teamspace ?? null}
            isSharedWithMe={row.is_shared_with_me}
            isOwner={isOwner}
            onChange={isOwner ? (change) => onAccessChange(row, change) : undefined}
          />
          {row.meeting_status === 'pending' ? (
            <Badge tone="amber">{tm('list.status.in_progress')}</Badge>
          ) : row.meeting_status === 'processing' ? (
            <Badge tone="blue">{tm('list.status.processing')}</Badge>
          ) : typeof row.duration_min === 'number' ? (
            <span className="meetings-list-duration">
              {row.duration_min} {tm('list.duration_unit')}
            </span>
          ) : null}
          <LabelBadgeGroup labels={row.labels ?? []} max={3} />
        </span>
      </AppLink>
    </li>
  );
}

/**
 * While a row records or processes, its status is asked for every 5 s; a changed status refreshes the
 * meeting, every meeting list, and tells the other pages. A failed poll is only logged.
 */
function useStatusPoll(row: MeetingRow) {
  const polling = needsStatusPolling(row);
  const shown = useRef(row.meeting_status);
  shown.current = row.meeting_status;
  useApiData<MeetingStatusInfo>(
    polling ? `/api/meetings/${row.id}/status` : null,
    async () => {
      try {
        return await apiClient.meetings.meetingsStatusRetrieve(row.id);
      } catch (error) {
        console.error('Error polling meeting status:', error);
        throw error;
      }
    },
    {
      refreshInterval: STATUS_POLL_MS,
      refetchOnWindowFocus: false,
      retry: false,
      onSuccess: (status) => {
        if (status.meeting_status === shown.current) return;
        shown.current = status.meeting_status;
        void invalidateApiData(`/api/meetings/${row.id}`);
        void refreshMeetingLists();
        announceMeetingsChanged();
      },
    },
  );
}
