/**
 * The summary tab: the summary's state (writing, failed, not there yet), the summary itself with its
 * time stamps and entity links, its refresh and copy buttons and the stale banner, and above it the
 * memory changes of the meeting.
 */
import { useState } from 'react';
import { RefreshCw } from '../../../components/icons';
import { CopySummaryButton } from '../../../components/meeting-content/CopySummaryButton';
import { SummaryMarkdown } from '../../../components/meeting-content/SummaryMarkdown';
import type { EntityMatcher } from '../../../components/meeting-content/entityMarks';
import { apiClient } from '../../../lib/api';
import { callApi, setApiData } from '../../../lib/data';
import { useTranslations } from '../../../root/LocaleProvider';
import { refreshMeetings } from '../../../root/desktopRecording';
import type { MeetingDetail } from './detailModel';
import { refreshAfterMeetingChange } from './MeetingHeader';
import { PendingView } from './PendingView';

export interface SummaryTabProps {
  meeting: MeetingDetail;
  isOwner: boolean;
  entities: EntityMatcher | null;
  onTimeStamp: (stamp: string) => void;
  /** The memory changes strip, when the user has it. */
  memorySlot?: React.ReactNode;
}

export function SummaryTab({ meeting, isOwner, entities, onTimeStamp, memorySlot }: SummaryTabProps) {
  const t = useTranslations('meeting');
  const [refreshing, setRefreshing] = useState(false);
  const [dismissing, setDismissing] = useState(false);

  const body = () => {
    if (meeting.summary_status === 'pending') {
      return (
        <div className="meeting-pending" data-summary-state="generating">
          <span className="inline-spinner" aria-hidden />
          <p className="meeting-pending-title">{t('detail.summary.generating_title')}</p>
          <p>{t('detail.summary.generating_message')}</p>
        </div>
      );
    }
    if (meeting.summary_status === 'failed') {
      return (
        <div className="meeting-empty" data-summary-state="failed">
          <p className="meeting-pending-title">{t('detail.summary.failed_title')}</p>
          <p>{t('detail.summary.failed_message')}</p>
        </div>
      );
    }
    if (!meeting.summary) {
      if (meeting.meeting_status === 'pending') return <PendingView meeting={meeting} isOwner={isOwner} message={t('detail.summary.in_progress')} />;
      if (meeting.meeting_status === 'processing') return <PendingView meeting={meeting} isOwner={isOwner} message={t('detail.summary.processing')} />;
      return <p className="meeting-empty">{t('detail.summary.no_summary')}</p>;
    }
    const refresh = async () => {
      if (refreshing) return;
      setRefreshing(true);
      try {
        await callApi(() => apiClient.meetings.meetingsSummaryCreate(meeting.id, { summary_template_id: meeting.summary_template_id ?? null }));
        await refreshAfterMeetingChange(meeting.id);
      } catch (e) {
        console.error('[MeetingSummary] refreshing the summary failed:', e);
      } finally {
        setRefreshing(false);
      }
    };
    const dismiss = async () => {
      setDismissing(true);
      try {
        const answer = await callApi(() => apiClient.meetings.meetingsSummaryDismissStaleCreate(meeting.id));
        setApiData(`/api/meetings/${meeting.id}`, answer);
        await refreshMeetings();
      } catch (e) {
        console.error('[MeetingSummary] dismissing the stale mark failed:', e);
      } finally {
        setDismissing(false);
      }
    };
    const busy = refreshing || dismissing;
    return (
      <>
        {meeting.summary_stale === true && (
          <div className="summary-stale" role="status" data-summary-stale="">
            <p>{t('detail.summary.stale.message')}</p>
            <div className="summary-stale-actions">
              <button type="button" className="btn btn-ghost btn-sm" disabled={busy} onClick={() => void dismiss()}>
                {t('detail.summary.stale.dismiss')}
              </button>
              <button type="button" className="btn btn-outline btn-sm" disabled={busy} onClick={() => void refresh()}>
                {t('detail.summary.stale.regenerate')}
              </button>
            </div>
          </div>
        )}
        <div className="summary-tools">
          <button
            type="button"
            className="icon-btn"
            title={t('detail.refresh.title')}
            aria-label={t('detail.refresh.title')}
            disabled={refreshing}
            onClick={() => void refresh()}
            data-refresh-summary=""
          >
            <RefreshCw size={16} aria-hidden className={refreshing ? 'is-spinning' : undefined} />
          </button>
          <CopySummaryButton summary={meeting.summary} />
        </div>
        <SummaryMarkdown
          text={meeting.summary}
          onTimeStamp={onTimeStamp}
          entities={entities}
          stampLabel={(stamp) => t('detail.audio_player.seek_to', { time: stamp })}
        />
      </>
    );
  };

  return (
    <div className="summary-tab" data-tab-panel="summary">
      {memorySlot}
      {body()}
    </div>
  );
}
