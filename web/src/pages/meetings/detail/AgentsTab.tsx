/**
 * The agents tab: the meeting's agent chats and the enabled agents that have not run yet, the selected
 * one's conversation, or its description with the button that runs it on this meeting.
 */
import { useState } from 'react';
import { Bot, CheckCircle2, Loader, XCircle, AlertTriangle } from '../../../components/icons';
import { AppLink } from '../../../components/navigation/AppLink';
import { ApiError, apiClient } from '../../../lib/api';
import type { Agent } from '../../../lib/api/types';
import { callApi, invalidateApiData, setApiData, useCurrentUser, featureFlag } from '../../../lib/data';
import { useTranslations } from '../../../root/LocaleProvider';
import { useToast } from '../../../root/toasts';
import { useAgents } from '../../agents/agentsData';
import type { MeetingDetail } from './detailModel';
import { MeetingConversation } from './MeetingConversation';
import {
  agentChatsKey,
  agentEntries,
  chatsOf,
  enabledAgents,
  entryId,
  rollupKey,
  selectedEntry,
  useAgentChats,
  type AgentChat,
  type AgentEntry,
} from './meetingAgents';
import { PendingView } from './PendingView';

function StatusIcon({ status }: { status: string | null | undefined }) {
  if (status === 'proposed') return <AlertTriangle size={14} className="agent-status is-proposed" aria-hidden />;
  if (status === 'completed') return <CheckCircle2 size={14} className="agent-status is-completed" aria-hidden />;
  if (status === 'failed') return <XCircle size={14} className="agent-status is-failed" aria-hidden />;
  if (status === 'running' || status === 'pending') return <Loader size={14} className="agent-status is-running" aria-hidden />;
  return null;
}

const chatName = (chat: AgentChat) => chat.agent_name || chat.title || '';

/** Runs an agent on the meeting. Answers the chat to select, or null. */
export async function runAgent(meetingId: string, agent: Agent): Promise<{ chatId: string | null; conflict: boolean }> {
  try {
    const chat = (await callApi(() => apiClient.meetings.meetingsRunAgentCreate(meetingId, { agent_id: agent.id }))) as unknown as AgentChat;
    setApiData<AgentChat[]>(agentChatsKey(meetingId), (list) => [...(list ?? []), chat]);
    void invalidateApiData(rollupKey(meetingId));
    return { chatId: chat.id, conflict: false };
  } catch (error) {
    if (!(error instanceof ApiError) || error.status !== 409) throw error;
    const chats = chatsOf(await callApi(() => apiClient.chats.chatsList(true, meetingId)));
    setApiData(agentChatsKey(meetingId), chats);
    void invalidateApiData(rollupKey(meetingId));
    const existing = chats.find((c) => String(c.agent_id ?? '') === String(agent.id));
    return { chatId: existing?.id ?? null, conflict: true };
  }
}

function RunAgentPanel({ meetingId, agent, onRan }: { meetingId: string; agent: Agent; onRan: (chatId: string | null) => void }) {
  const t = useTranslations('meeting');
  const toast = useToast();
  const [running, setRunning] = useState(false);
  const run = async () => {
    setRunning(true);
    try {
      const { chatId } = await runAgent(meetingId, agent);
      onRan(chatId);
    } catch (e) {
      console.error('[MeetingAgents] running the agent failed:', e);
      toast.showError(t('agents.run_error'));
    } finally {
      setRunning(false);
    }
  };
  return (
    <div className="agent-run" data-agent-run={String(agent.id)}>
      <h3>{agent.name}</h3>
      <p className="agent-run-instruction">{agent.trigger_instruction}</p>
      <button type="button" className="btn btn-primary" disabled={running} onClick={() => void run()} data-run-agent="">
        {running && <span className="inline-spinner" aria-hidden />}
        {running ? t('agents.running') : t('agents.run_agent')}
      </button>
    </div>
  );
}

export interface AgentsTabProps {
  meeting: MeetingDetail;
  isOwner: boolean;
  /** The `chat` parameter of the address. */
  chatParam: string | null;
}

export function AgentsTab({ meeting, isOwner, chatParam }: AgentsTabProps) {
  const t = useTranslations('meeting');
  const tc = useTranslations('chat');
  const { data: user } = useCurrentUser();
  const live = meeting.meeting_status === 'pending' || meeting.meeting_status === 'processing';
  const chats = useAgentChats(meeting.id, !live);
  const agents = useAgents();
  const [picked, setPicked] = useState<string | null>(null);

  if (meeting.meeting_status === 'pending') return <PendingView meeting={meeting} isOwner={isOwner} message={t('agents.in_progress')} />;
  if (meeting.meeting_status === 'processing') return <PendingView meeting={meeting} isOwner={isOwner} message={t('agents.processing')} />;
  if (chats.isLoading || agents.isLoading) {
    return (
      <div className="meeting-pending" data-tab-panel="agents">
        <span className="inline-spinner" aria-hidden />
      </div>
    );
  }
  const entries = agentEntries(chats.data ?? [], enabledAgents(agents.data));
  if (entries.length === 0) {
    return (
      <div className="agents-empty" data-tab-panel="agents" data-agents-empty="">
        <Bot size={32} aria-hidden />
        <p className="meeting-pending-title">{t('agents.no_agents')}</p>
        <p>{t('agents.no_agents_description')}</p>
        <AppLink href="/agents" className="btn btn-primary">
          {t('agents.enable_agents')}
        </AppLink>
      </div>
    );
  }
  const selected = selectedEntry(entries, picked ?? chatParam);
  const refreshLists = () => {
    void invalidateApiData(agentChatsKey(meeting.id));
    void invalidateApiData(rollupKey(meeting.id));
  };
  const entryLabel = (entry: AgentEntry) => (entry.kind === 'chat' ? chatName(entry.chat) : entry.agent.name);

  return (
    <div className="agents-tab" data-tab-panel="agents">
      <nav className="agents-list">
        <ul>
          {entries.map((entry) => (
            <li key={entryId(entry)}>
              <button
                type="button"
                className={`agents-entry${selected && entryId(selected) === entryId(entry) ? ' is-selected' : ''}`}
                onClick={() => setPicked(entryId(entry))}
                data-agent-entry={entryId(entry)}
              >
                <Bot size={14} aria-hidden />
                <span className="agents-entry-name">{entryLabel(entry)}</span>
                {entry.kind === 'chat' && <StatusIcon status={entry.chat.agent_run_status} />}
              </button>
            </li>
          ))}
        </ul>
        <AppLink href="/agents" className="btn btn-outline btn-sm">
          {t('agents.configure_agents')}
        </AppLink>
      </nav>
      <div className="agents-detail">
        {!selected && <p className="meeting-empty">{t('agents.select_agent')}</p>}
        {selected?.kind === 'agent' && <RunAgentPanel meetingId={meeting.id} agent={selected.agent} onRan={(id) => id && setPicked(id)} />}
        {selected?.kind === 'chat' && (
          <MeetingConversation
            key={selected.chat.id}
            chatId={selected.chat.id}
            streaming={featureFlag(user, 'ask_pexalo_streaming')}
            streamKey={selected.chat.id}
            placeholder={t('agents.message_placeholder')}
            waitingText={t('agents.agent_running')}
            emptyState={{ title: t('agents.no_agents'), subtitle: t('agents.no_agents_description') }}
            errorText={tc('actions.send_error')}
            quietScroll
            onChanged={refreshLists}
            conflict="refresh"
          />
        )}
      </div>
    </div>
  );
}
