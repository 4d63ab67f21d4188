/**
 * A meeting's agents: its agent chats (refetched every 5 s while one is processing), the roll-up status
 * (polled every 5 s while agents evaluate, run or wait for approval; a change refetches the agent chats),
 * which entry the agents tab selects, and the toasts of run status changes.
 */
import { useEffect, useRef } from 'react';
import { apiClient } from '../../../lib/api';
import type { Agent } from '../../../lib/api/types';
import { invalidateApiData, useApiData } from '../../../lib/data';
import { AGENT_POLL_MS } from './detailModel';

export type AgentRunStatus = 'pending' | 'running' | 'proposed' | 'completed' | 'failed';
export type RollupStatus = 'idle' | 'evaluating' | 'running' | 'needs_approval' | 'completed' | 'failed';

export interface AgentChat {
  id: string;
  title?: string | null;
  status?: string;
  agent_id?: string | number | null;
  agent_name?: string | null;
  agent_run_status?: AgentRunStatus | string | null;
}

export const agentChatsKey = (meetingId: string) => ['meeting-agent-chats', meetingId] as const;
export const rollupKey = (meetingId: string) => `/api/meetings/${meetingId}/agent-status`;

/** The list answer: `{chats: [...]}`, or a plain list. */
export function chatsOf(answer: unknown): AgentChat[] {
  if (Array.isArray(answer)) return answer as AgentChat[];
  const chats = (answer as { chats?: unknown } | null)?.chats;
  return Array.isArray(chats) ? (chats as AgentChat[]) : [];
}

export function useAgentChats(meetingId: string, enabled: boolean) {
  return useApiData<AgentChat[]>(
    enabled ? agentChatsKey(meetingId) : null,
    async () => chatsOf(await apiClient.chats.chatsList(true, meetingId)),
    { refreshInterval: (chats) => (chats?.some((c) => c.status === 'processing') ? AGENT_POLL_MS : false) },
  );
}

const ACTIVE_ROLLUP = ['evaluating', 'running', 'needs_approval'];

export function useAgentRollup(meetingId: string, enabled: boolean) {
  const last = useRef<string | undefined>(undefined);
  const { data } = useApiData<{ status?: RollupStatus }>(
    enabled ? rollupKey(meetingId) : null,
    () => apiClient.meetings.meetingsAgentStatusRetrieve(meetingId) as Promise<{ status?: RollupStatus }>,
    {
      refreshInterval: (answer) => (ACTIVE_ROLLUP.includes(answer?.status ?? '') ? AGENT_POLL_MS : false),
      onSuccess: (answer) => {
        if (last.current !== undefined && last.current !== answer.status) void invalidateApiData(agentChatsKey(meetingId));
        last.current = answer.status;
      },
    },
  );
  return data?.status;
}

/** The agents the user runs: every agent unless the user switched it off. */
export const enabledAgents = (agents: readonly Agent[] | undefined) => (agents ?? []).filter((a) => a.user_is_enabled !== false);

export type AgentEntry = { kind: 'chat'; chat: AgentChat } | { kind: 'agent'; agent: Agent };

/** The entries of the list: every agent chat, then every enabled agent without a chat. */
export function agentEntries(chats: readonly AgentChat[], agents: readonly Agent[]): AgentEntry[] {
  const withChat = new Set(chats.map((c) => String(c.agent_id ?? '')));
  return [
    ...chats.map((chat) => ({ kind: 'chat' as const, chat })),
    ...agents.filter((a) => !withChat.has(String(a.id))).map((agent) => ({ kind: 'agent' as const, agent })),
  ];
}

/** The selected entry: the asked chat, else the first proposed run, else the first chat, else the first agent. */
export function selectedEntry(entries: readonly AgentEntry[], wanted: string | null): AgentEntry | null {
  const chats = entries.filter((e): e is Extract<AgentEntry, { kind: 'chat' }> => e.kind === 'chat');
  if (wanted) {
    const asked = entries.find((e) => (e.kind === 'chat' ? e.chat.id : `agent:${e.agent.id}`) === wanted);
    if (asked) return asked;
  }
  return chats.find((e) => e.chat.agent_run_status === 'proposed') ?? chats[0] ?? entries[0] ?? null;
}

export const entryId = (entry: AgentEntry) => (entry.kind === 'chat' ? entry.chat.id : `agent:${entry.agent.id}`);

export interface RunToastTexts {
  show: (chat: AgentChat, status: string) => void;
  dismiss: (chat: AgentChat) => void;
}

/**
 * Calls `show` for every change of a chat's run status after its first sighting to a non-empty value
 * ("completed", "proposed", "failed" get a toast; any other value dismisses it).
 */
export function useRunStatusToasts(chats: readonly AgentChat[] | undefined, texts: RunToastTexts) {
  const seen = useRef(new Map<string, string>());
  const latest = useRef(texts);
  latest.current = texts;
  useEffect(() => {
    for (const chat of chats ?? []) {
      const status = chat.agent_run_status ?? '';
      const before = seen.current.get(chat.id);
      seen.current.set(chat.id, status);
      if (before === undefined || before === status || status === '') continue;
      if (status === 'completed' || status === 'proposed' || status === 'failed') latest.current.show(chat, status);
      else latest.current.dismiss(chat);
    }
  }, [chats]);
}
