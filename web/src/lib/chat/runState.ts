/**
 * The run state of one streamed answer and the reducer that folds the stream's events into it, with
 * the answer text and thinking steps derived from it.
 */
import type { StreamEvent } from './frames';

export type RunStatus = 'idle' | 'starting' | 'running' | 'finished' | 'error';

export type TraceEntry = { kind: 'text'; id: string; text: string } | { kind: 'tool'; id: string };

export type ToolCallStatus = 'running' | 'called' | 'complete';

export interface ToolCall {
  id: string;
  name: string;
  /** The arguments as accumulated JSON text. */
  args: string;
  result: string | null;
  status: ToolCallStatus;
}

export interface RunState {
  status: RunStatus;
  trace: TraceEntry[];
  activeMessageId: string | null;
  toolCalls: ToolCall[];
  error: string | null;
}

/** A step of the thinking trace: a piece of text, or a tool call. */
export type ThinkingStep =
  | { id: string; text: string }
  | { id: string; toolName: string; toolArgs: Record<string, unknown> | null; isRunning: boolean };

export function initialRunState(status: RunStatus = 'idle'): RunState {
  return { status, trace: [], activeMessageId: null, toolCalls: [], error: null };
}

const text = (value: unknown): string | undefined => (typeof value === 'string' ? value : undefined);

/** The identifier an entry gets: the event's, else "#" and the trace length. */
function entryId(value: unknown, state: RunState): string {
  const id = text(value);
  return id !== undefined && id !== '' ? id : `#${state.trace.length}`;
}

function resultText(content: unknown): string {
  if (content === undefined || content === null) return '';
  if (typeof content === 'string') return content;
  try {
    return JSON.stringify(content);
  } catch {
    return String(content);
  }
}

function updateCall(state: RunState, id: unknown, change: (call: ToolCall) => ToolCall): RunState {
  const key = text(id);
  const index = state.toolCalls.findIndex((c) => c.id === key);
  if (index === -1) return state;
  const toolCalls = state.toolCalls.slice();
  toolCalls[index] = change(toolCalls[index]!);
  return { ...state, toolCalls };
}

/** Appends `delta` to the last text entry of the trace. */
function appendToLastText(trace: TraceEntry[], delta: string): TraceEntry[] {
  for (let i = trace.length - 1; i >= 0; i--) {
    const entry = trace[i]!;
    if (entry.kind === 'text') {
      const next = trace.slice();
      next[i] = { ...entry, text: entry.text + delta };
      return next;
    }
  }
  return trace;
}

/** Folds one event into the run state; events of other types leave it unchanged. */
export function reduceRunState(state: RunState, event: StreamEvent): RunState {
  switch (event.type) {
    case 'RUN_STARTED':
      return { ...state, status: 'running' };
    case 'TEXT_MESSAGE_START':
      return {
        ...state,
        activeMessageId: text(event.messageId) ?? '',
        trace: [...state.trace, { kind: 'text', id: entryId(event.messageId, state), text: '' }],
      };
    case 'TEXT_MESSAGE_CONTENT': {
      let trace = state.trace;
      if (state.activeMessageId === null) {
        trace = [...trace, { kind: 'text', id: entryId(event.messageId, state), text: '' }];
      }
      return {
        ...state,
        trace: appendToLastText(trace, text(event.delta) ?? ''),
        activeMessageId: state.activeMessageId ?? text(event.messageId) ?? '',
      };
    }
    case 'TEXT_MESSAGE_END':
      return { ...state, activeMessageId: null };
    case 'TOOL_CALL_START': {
      const id = entryId(event.toolCallId, state);
      return {
        ...state,
        trace: [...state.trace, { kind: 'tool', id }],
        toolCalls: [
          ...state.toolCalls,
          { id, name: text(event.toolCallName) ?? '', args: '', result: null, status: 'running' },
        ],
      };
    }
    case 'TOOL_CALL_ARGS':
      return updateCall(state, event.toolCallId, (call) => ({ ...call, args: call.args + (text(event.delta) ?? '') }));
    case 'TOOL_CALL_END':
      return updateCall(state, event.toolCallId, (call) =>
        call.status === 'complete' ? call : { ...call, status: 'called' },
      );
    case 'TOOL_CALL_RESULT':
      return updateCall(state, event.toolCallId, (call) => ({
        ...call,
        result: resultText(event.content),
        status: 'complete',
      }));
    case 'RUN_FINISHED':
      return { ...state, status: 'finished' };
    case 'RUN_ERROR':
      return { ...state, status: 'error', error: text(event.message) || 'Stream error' };
    default:
      return state;
  }
}

/** The arguments as an object when the JSON text is one, else null. */
export function parseToolArgs(args: string): Record<string, unknown> | null {
  if (args.trim() === '') return null;
  try {
    const value: unknown = JSON.parse(args);
    return value !== null && typeof value === 'object' && !Array.isArray(value)
      ? (value as Record<string, unknown>)
      : null;
  } catch {
    return null;
  }
}

/**
 * The answer and the steps before it. The answer is the last text entry, except while the run is
 * running and a tool entry follows it (the assistant is still working): then there is none and all
 * entries are steps.
 */
export function deriveAnswer(state: RunState): { answer: string; steps: ThinkingStep[] } {
  let answerIndex = -1;
  for (let i = state.trace.length - 1; i >= 0; i--) {
    if (state.trace[i]!.kind === 'text') {
      answerIndex = i;
      break;
    }
  }
  if (
    answerIndex !== -1 &&
    state.status === 'running' &&
    state.trace.slice(answerIndex + 1).some((entry) => entry.kind === 'tool')
  ) {
    answerIndex = -1;
  }
  const answerEntry = answerIndex === -1 ? undefined : state.trace[answerIndex];
  const answer = answerEntry?.kind === 'text' ? answerEntry.text : '';
  const before = answerIndex === -1 ? state.trace : state.trace.slice(0, answerIndex);
  const steps: ThinkingStep[] = [];
  for (const entry of before) {
    if (entry.kind === 'text') {
      if (entry.text !== '') steps.push({ id: entry.id, text: entry.text });
      continue;
    }
    const call = state.toolCalls.find((c) => c.id === entry.id);
    if (!call || call.name === '') continue;
    steps.push({
      id: entry.id,
      toolName: call.name,
      toolArgs: parseToolArgs(call.args),
      isRunning: call.status === 'running',
    });
  }
  return { answer, steps };
}
