/**
 * Thinking steps of an answer: their labels, the steps stored with a message (`reasoning`), and the
 * archive of streamed runs whose steps are attached to the stored answer once the chat is refetched.
 */
import type { ThinkingStep } from './runState';

/** Tools with their own labels ("thinking_trace.steps.{tool}.running" / ".done" of the section "chat"). */
export const LABELLED_TOOLS = [
  'search_meetings',
  'get_meeting_details',
  'search_meeting_entities',
  'search_memory_claims',
  'search_crm_records',
  'fetch_crm_record_details',
  'update_crm_properties',
  'add_crm_note',
  'move_deal_to_pipeline',
  'update_deal_stage',
] as const;

/** Argument keys whose text names what a tool step is about, in order of preference. */
export const SUBJECT_KEYS = ['query', 'search_query', 'q', 'title', 'name'] as const;

export type ToolStep = Extract<ThinkingStep, { toolName: string }>;
export type TextStep = Extract<ThinkingStep, { text: string }>;

export const isToolStep = (step: ThinkingStep): step is ToolStep => 'toolName' in step;

/** "lookupAccount_details" → "Lookup account details". */
export function humanizeToolName(name: string): string {
  const words = name
    .replace(/([a-z0-9])([A-Z])/g, '$1 $2')
    .replace(/([A-Z]+)([A-Z][a-z])/g, '$1 $2')
    .replace(/[._-]+/g, ' ')
    .replace(/\s+/g, ' ')
    .trim()
    .toLowerCase();
  return words.charAt(0).toUpperCase() + words.slice(1);
}

/** The argument key that names the step's subject, with its text. */
export function stepSubject(args: Record<string, unknown> | null): { key: string; text: string } | null {
  if (!args) return null;
  for (const key of SUBJECT_KEYS) {
    const value = args[key];
    if (typeof value === 'string' && value.trim() !== '') return { key, text: value.trim() };
  }
  return null;
}

type Translate = (key: string, values?: Record<string, string | number>) => string;

/** A tool step's label in the section "chat". */
export function toolStepLabel(step: ToolStep, t: Translate): string {
  const phase = step.isRunning ? 'running' : 'done';
  const known = (LABELLED_TOOLS as readonly string[]).includes(step.toolName);
  const action = known
    ? t(`thinking_trace.steps.${step.toolName}.${phase}`)
    : t(`thinking_trace.steps.fallback.${phase}`, { tool: humanizeToolName(step.toolName) });
  const subject = stepSubject(step.toolArgs);
  const label = subject ? t('thinking_trace.steps.about', { action, subject: subject.text }) : action;
  return step.isRunning ? `${label}…` : label;
}

/** A text step's label: its Markdown flattened to one plain line; null when nothing is left. */
export function textStepLabel(markdown: string): string | null {
  const lines = markdown
    .split('\n')
    .map((line) =>
      line
        .trim()
        .replace(/^#{1,6}\s*/, '')
        .replace(/^(>\s?)+/, '')
        .replace(/^[-*+]\s+/, '')
        .replace(/^\d+[.)]\s+/, '')
        .trim(),
    )
    .filter((line) => line !== '');
  const flat = lines
    .join(' ')
    .replace(/!?\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/[*`~]/g, '')
    .replace(/(^|\s)_+/g, '$1')
    .replace(/_+(?=\s|$)/g, '')
    .replace(/\s+/g, ' ')
    .trim();
  return flat === '' ? null : flat;
}

/** Any step's label, or null for a text step without text. */
export function stepLabel(step: ThinkingStep, t: Translate): string | null {
  return isToolStep(step) ? toolStepLabel(step, t) : textStepLabel(step.text);
}

/** The label of the last step that has one. */
export function latestStepLabel(steps: ThinkingStep[], t: Translate): string | null {
  for (let i = steps.length - 1; i >= 0; i--) {
    const label = stepLabel(steps[i]!, t);
    if (label) return label;
  }
  return null;
}

/** The arguments a tool step shows under its label: all but the subject. */
export function remainingArgs(step: ToolStep): [string, unknown][] {
  const subject = stepSubject(step.toolArgs);
  return Object.entries(step.toolArgs ?? {}).filter(([key]) => key !== subject?.key);
}

/** An argument's value as shown: texts in double quotes, objects as JSON, the rest as text. */
export function formatArgValue(value: unknown): string {
  if (typeof value === 'string') return `"${value}"`;
  if (value !== null && typeof value === 'object') {
    try {
      return JSON.stringify(value);
    } catch {
      return String(value);
    }
  }
  return String(value);
}

const isPlainObject = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === 'object' && !Array.isArray(value);

/** Steps from a stored `reasoning` list; an entry's position is its id, unusable entries are dropped. */
export function stepsFromReasoning(reasoning: unknown): ThinkingStep[] {
  if (!Array.isArray(reasoning)) return [];
  const steps: ThinkingStep[] = [];
  reasoning.forEach((entry: unknown, index) => {
    if (!isPlainObject(entry)) return;
    if (typeof entry.tool === 'string' && entry.tool !== '') {
      steps.push({
        id: String(index),
        toolName: entry.tool,
        toolArgs: isPlainObject(entry.args) ? entry.args : null,
        isRunning: false,
      });
    } else if (typeof entry.text === 'string' && entry.text !== '') {
      steps.push({ id: String(index), text: entry.text });
    }
  });
  return steps;
}

/** A finished streamed answer kept with its steps. */
export interface ArchivedAnswer {
  chatKey: string;
  answer: string;
  steps: ThinkingStep[];
}

/** The archive with `entry` added, replacing one with the same chat key and answer. */
export function archiveAnswer(archive: ArchivedAnswer[], entry: ArchivedAnswer): ArchivedAnswer[] {
  return [...archive.filter((a) => !(a.chatKey === entry.chatKey && a.answer === entry.answer)), entry];
}

interface ThinkingMessage {
  role: string;
  content: string;
  thinking?: ThinkingStep[];
  reasoning?: unknown;
}

/**
 * Messages with their steps: stored `reasoning` first; then each answer still without steps takes
 * those of the first archived run of this chat whose (trimmed, non-empty) answer begins its content.
 * Each archived run serves at most one message.
 */
export function withThinking<M extends ThinkingMessage>(
  messages: M[],
  archive: ArchivedAnswer[],
  chatKey: string | null,
): M[] {
  const used = new Set<ArchivedAnswer>();
  return messages.map((message) => {
    let out = message;
    if (!out.thinking && Array.isArray(out.reasoning) && out.reasoning.length > 0) {
      const steps = stepsFromReasoning(out.reasoning);
      if (steps.length > 0) out = { ...out, thinking: steps };
    }
    if (out.thinking || out.role !== 'assistant' || chatKey === null) return out;
    const content = (out.content ?? '').trim();
    const match = archive.find(
      (a) =>
        !used.has(a) &&
        a.chatKey === chatKey &&
        a.steps.length > 0 &&
        a.answer.trim() !== '' &&
        content.startsWith(a.answer.trim()),
    );
    if (!match) return out;
    used.add(match);
    return { ...out, thinking: match.steps };
  });
}
