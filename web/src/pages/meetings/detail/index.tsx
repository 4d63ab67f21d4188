/**
 * Route "/meetings/detail?id={meeting id}": one meeting with its header, template choice, labels, the
 * summary, transcript, notes and agents tabs, the audio player while the organization allows listening,
 * and the meeting chat at the right. Without a valid id it is the not-found page and nothing is
 * requested.
 */
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { Share2 } from '../../../components/icons';
import { MeetingShareSplitButton } from '../../../components/meeting-access/MeetingShareSplitButton';
import { ShareMeetingDialog } from '../../../components/meeting-access/ShareMeetingDialog';
import { entityMatcher, type MeetingEntity } from '../../../components/meeting-content/entityMarks';
import { useSegmentFocus } from '../../../components/meeting-content/TranscriptList';
import { AppLink } from '../../../components/navigation/AppLink';
import { ApiError, apiClient, readIdParam } from '../../../lib/api';
import type { MeetingStatusInfo } from '../../../lib/api/types';
import { featureFlag, invalidateApiData, useApiData, useCurrentUser, useOrganizationSettings } from '../../../lib/data';
import { retryUnlessRefused } from './retry';
import { useTranslations } from '../../../root/LocaleProvider';
import { navigate, useLocation } from '../../../root/router';
import { Spinner } from '../../../root/Spinner';
import { useToast } from '../../../root/toasts';
import { NotFoundPage } from '../../not-found';
import { AgentsTab } from './AgentsTab';
import { isOwnerByEmail, isOwnerById, parseTab, STATUS_POLL_MS, SUMMARY_POLL_MS, tabSearch, type DetailTab, type MeetingDetail } from './detailModel';
import { MeetingChatPanel, useChatPanelPlacement } from './MeetingChatPanel';
import { MeetingHeader } from './MeetingHeader';
import { MeetingLabels } from './MeetingLabels';
import { useAgentChats, useAgentRollup, useRunStatusToasts } from './meetingAgents';
import { MemoryDiffStrip } from './MemoryDiff';
import { NotesTab } from './NotesTab';
import { SummaryTab } from './SummaryTab';
import { TemplateChoice } from './TemplateChoice';
import { TranscriptTab } from './TranscriptTab';
import { useMeetingAudio } from './useMeetingAudio';
import '../../../components/meeting-content/meetingContent.css';
import './detail.css';

export const TIME_STAMP_SCROLL_DELAY_MS = 100;

export const meetingKey = (id: string) => `/api/meetings/${id}`;


function AccessDenied() {
  const t = useTranslations('meeting');
  return (
    <div className="meeting-access-denied" data-meeting-state="forbidden">
      <h1>{t('detail.access_denied.title')}</h1>
      <p>{t('detail.access_denied.description')}</p>
      <AppLink href="/" className="btn btn-primary">
        {t('detail.access_denied.go_to_meetings')}
      </AppLink>
    </div>
  );
}

/** Polls the live meeting's status and the summary being written; a change refreshes the meeting. */
function useStatusWatch(meeting: MeetingDetail | undefined) {
  const id = meeting?.id ?? '';
  const live = meeting?.meeting_status === 'pending' || meeting?.meeting_status === 'processing';
  const current = useRef(meeting);
  current.current = meeting;
  useApiData<MeetingStatusInfo>(live ? `/api/meetings/${id}/status` : null, () => apiClient.meetings.meetingsStatusRetrieve(id), {
    refreshInterval: STATUS_POLL_MS,
    onSuccess: (status) => {
      const m = current.current;
      if (m && (status.meeting_status !== m.meeting_status || status.summary_status !== m.summary_status)) void invalidateApiData(meetingKey(id));
    },
  });
  useApiData<{ summary_status?: string }>(
    meeting?.summary_status === 'pending' ? `/api/meetings/${id}/summary-status` : null,
    () => apiClient.meetings.meetingsSummaryStatusRetrieve(id) as Promise<{ summary_status?: string }>,
    {
      refreshInterval: SUMMARY_POLL_MS,
      onSuccess: (answer) => {
        if (answer.summary_status !== 'pending') void invalidateApiData(meetingKey(id));
      },
    },
  );
}

function AgentsDot({ status }: { status: string | undefined }) {
  if (status === 'needs_approval') return <span className="tab-dot is-orange" data-agents-dot="needs_approval" />;
  if (status === 'running') return <span className="tab-dot is-blue is-pulsing" data-agents-dot="running" />;
  if (status === 'failed') return <span className="tab-dot is-red" data-agents-dot="failed" />;
  return null;
}

function MeetingView({ meeting, tab, chatParam }: { meeting: MeetingDetail; tab: DetailTab; chatParam: string | null }) {
  const t = useTranslations('meeting');
  const toast = useToast();
  const { data: user } = useCurrentUser();
  const { data: settings } = useOrganizationSettings();
  const placement = useChatPanelPlacement();
  const focus = useSegmentFocus();
  useStatusWatch(meeting);

  const ownerHeader = isOwnerByEmail(meeting, user?.email);
  const [shareOpen, setShareOpen] = useState(false);
  const ownerById = isOwnerById(meeting, user?.id);
  const live = meeting.meeting_status === 'pending' || meeting.meeting_status === 'processing';
  const listening = settings?.audio_listening_enabled === true && meeting.has_audio === true;
  const audio = useMeetingAudio(meeting.id, listening);

  const rollup = useAgentRollup(meeting.id, !live);
  const agentChats = useAgentChats(meeting.id, !live);
  useRunStatusToasts(agentChats.data, {
    show: (chat, status) => {
      const agent = chat.agent_name || chat.title || '';
      const id = `agent-run-${chat.id}`;
      if (status === 'completed') toast.showSuccess(t('agents.finished_toast_title', { agent }), t('agents.finished_toast_message'), { id });
      else if (status === 'failed') toast.showError(t('agents.failed_toast_title', { agent }), t('agents.failed_toast_message'), { id });
      else {
        toast.showWarning(t('agents.review_toast_title', { agent }), t('agents.review_toast_message'), {
          id,
          duration: 0,
          action: {
            label: t('agents.review_toast_action'),
            onClick: () => {
              toast.dismissToast(id);
              const params = new URLSearchParams(window.location.search);
              params.set('tab', 'agents');
              params.set('chat', chat.id);
              navigate(`${window.location.pathname}?${params.toString()}`, { replace: true });
            },
          },
        });
      }
    },
    dismiss: (chat) => toast.dismissToast(`agent-run-${chat.id}`),
  });

  const entitiesOn = featureFlag(user, 'entity_pages');
  const { data: entities } = useApiData<MeetingEntity[]>(
    entitiesOn ? ['meeting-entities', meeting.id] : null,
    () => apiClient.memory.memoryMeetingsEntitiesList(meeting.id) as unknown as Promise<MeetingEntity[]>,
    { retry: false },
  );
  const matcher = useMemo(() => entityMatcher(entities), [entities]);

  const chooseTab = useCallback(
    (next: DetailTab) => {
      navigate(`${window.location.pathname}${tabSearch(window.location.search, next)}`, { replace: true });
    },
    [],
  );

  const scrollTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(scrollTimer.current), []);
  const onTimeStamp = useCallback(
    (stamp: string) => {
      chooseTab('transcript');
      clearTimeout(scrollTimer.current);
      scrollTimer.current = setTimeout(() => focus.focus(stamp), TIME_STAMP_SCROLL_DELAY_MS);
    },
    [chooseTab, focus],
  );

  const tabs: { key: DetailTab; label: string }[] = [
    { key: 'summary', label: t('detail.tabs.summary') },
    { key: 'transcript', label: t('detail.tabs.transcript') },
    { key: 'notes', label: t('detail.tabs.notes') },
    { key: 'agents', label: t('detail.tabs.agents') },
  ];

  return (
    <div className="meeting-page" data-meeting-page={meeting.id}>
      <div className="meeting-main">
        <div className="meeting-column">
          <MeetingHeader
            meeting={meeting}
            isOwner={ownerHeader}
            shareSlot={
              ownerHeader ? (
                <MeetingShareSplitButton meeting={meeting} cacheKey={meetingKey(meeting.id)} onOpenDialog={() => setShareOpen(true)} />
              ) : (
                <button type="button" className="btn btn-outline btn-sm" onClick={() => setShareOpen(true)} data-share-open="">
                  <Share2 size={16} aria-hidden />
                  <span>{t('detail.header.actions.share')}</span>
                </button>
              )
            }
          />
          <ShareMeetingDialog
            meetingId={meeting.id}
            title={meeting.title}
            ownerEmail={meeting.owner?.email ?? ''}
            adminsAutoAccessMeetings={settings?.admins_auto_access_meetings === true}
            open={shareOpen}
            onClose={() => setShareOpen(false)}
          />
          <div className="meeting-meta-row">
            <TemplateChoice meeting={meeting} />
            <MeetingLabels meeting={meeting} cacheKey={meetingKey(meeting.id)} />
          </div>
          <div className="meeting-tabs" role="tablist" data-meeting-tabs="">
            {tabs.map(({ key, label }) => (
              <button
                key={key}
                type="button"
                role="tab"
                aria-selected={tab === key}
                className={`meeting-tab${tab === key ? ' is-active' : ''}`}
                onClick={() => chooseTab(key)}
                data-tab={key}
              >
                {label}
                {key === 'agents' && <AgentsDot status={rollup} />}
              </button>
            ))}
          </div>
          <div className="meeting-tab-body">
            {tab === 'summary' && (
              <SummaryTab
                meeting={meeting}
                isOwner={ownerById}
                entities={matcher}
                onTimeStamp={onTimeStamp}
                memorySlot={featureFlag(user, 'memory_diff') ? <MemoryDiffStrip meetingId={meeting.id} /> : null}
              />
            )}
            {tab === 'transcript' && <TranscriptTab meeting={meeting} isOwner={ownerById} audio={listening && audio.url ? audio : null} focus={focus} />}
            {tab === 'notes' && <NotesTab meetingId={meeting.id} />}
            {tab === 'agents' && <AgentsTab meeting={meeting} isOwner={ownerById} chatParam={chatParam} />}
          </div>
        </div>
        {audio.url && (
          <audio ref={audio.element} src={audio.url} preload="metadata" hidden data-meeting-audio="" {...audio.handlers} />
        )}
      </div>
      <MeetingChatPanel meetingId={meeting.id} placement={placement} />
    </div>
  );
}

function MeetingLoader({ id, tab, chatParam }: { id: string; tab: DetailTab; chatParam: string | null }) {
  const { data, error, isLoading } = useApiData<MeetingDetail>(meetingKey(id), () => apiClient.meetings.meetingsRetrieve(id) as Promise<MeetingDetail>, {
    retry: retryUnlessRefused,
  });
  if (isLoading) return <Spinner />;
  if (error instanceof ApiError && error.status === 403) return <AccessDenied />;
  if (error || !data) return null;
  return <MeetingView meeting={data} tab={tab} chatParam={chatParam} />;
}

export default function MeetingDetailPage() {
  const { search } = useLocation();
  const params = new URLSearchParams(search);
  const id = readIdParam(params);
  if (!id) return <NotFoundPage />;
  return <MeetingLoader key={id} id={id} tab={parseTab(params.get('tab'))} chatParam={params.get('chat')} />;
}
