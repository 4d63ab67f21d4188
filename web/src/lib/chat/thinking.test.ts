import { describe, expect, it } from 'vitest';
import type { ThinkingStep } from './runState';
import {
  archiveAnswer,
  humanizeToolName,
  remainingArgs,
  stepsFromReasoning,
  textStepLabel,
  toolStepLabel,
  withThinking,
  type ArchivedAnswer,
  type ToolStep,
} from './thinking';

// Shows the key and its values, so that a test reads which text would be chosen.
const t = (key: string, values?: Record<string, string | number>) => (values ? `${key} ${JSON.stringify(values)}` : key);
const tool = (toolName: string, toolArgs: Record<string, unknown> | null = null, isRunning = false): ToolStep => ({
  id: '1',
  toolName,
  toolArgs,
  isRunning,
});

describe('tool step labels', () => {
  it.each([
    ['a finished unknown tool names it in words', tool('lookupAccount_details'), 'thinking_trace.steps.fallback.done {"tool":"Lookup account details"}'],
    ['dots and hyphens split too', tool('crm.get-HTTPRecord'), 'thinking_trace.steps.fallback.done {"tool":"Crm get http record"}'],
    ['a known tool running ends in an ellipsis', tool('search_meetings', null, true), 'thinking_trace.steps.search_meetings.running…'],
    [
      'a subject from the first non-blank key',
      tool('search_meetings', { query: '  ', q: 'pricing', title: 'Q3' }),
      'thinking_trace.steps.about {"action":"thinking_trace.steps.search_meetings.done","subject":"pricing"}',
    ],
  ])('%s', (_, step, label) => {
    expect(toolStepLabel(step, t)).toBe(label);
  });

  it('shows every argument but the subject under the label', () => {
    expect(remainingArgs(tool('x', { query: 'a', limit: 3, filter: { y: 1 } }))).toEqual([
      ['limit', 3],
      ['filter', { y: 1 }],
    ]);
  });
});

describe('textStepLabel', () => {
  it.each([
    ['## Looking at **the** deal\n> quoted\n- item one\n2. [Acme](https://x.example) `code` ~~gone~~', 'Looking at the deal quoted item one Acme code gone'],
    ['_emphasis_ keeps snake_case words', 'emphasis keeps snake_case words'],
    ['  \n#  \n', null],
  ])('%j', (text, label) => {
    expect(textStepLabel(text)).toBe(label);
  });
});

describe('stored and archived steps', () => {
  const steps: ThinkingStep[] = [{ id: 't', toolName: 'search_meetings', toolArgs: null, isRunning: false }];
  type Shown = { id: string; role: string; content: string; created_at: string; thinking?: ThinkingStep[]; reasoning?: unknown };
  const answer = (id: string, content: string, extra = {}): Shown => ({ id, role: 'assistant', content, created_at: '', ...extra });

  it('builds steps from stored reasoning and drops unusable entries', () => {
    expect(stepsFromReasoning([{ tool: 'add_crm_note', args: { note: 'x' } }, { text: '' }, 'junk', { text: 'Thought' }, { tool: 'x', args: [1] }])).toEqual([
      { id: '0', toolName: 'add_crm_note', toolArgs: { note: 'x' }, isRunning: false },
      { id: '3', text: 'Thought' },
      { id: '4', toolName: 'x', toolArgs: null, isRunning: false },
    ]);
  });

  it('attaches an archived run to the first stored answer it begins, once, within its chat', () => {
    const archive: ArchivedAnswer[] = archiveAnswer(
      archiveAnswer([], { chatKey: 'other', answer: 'Hello', steps }),
      { chatKey: 'c1', answer: ' Hello ', steps },
    );
    const shown = withThinking<Shown>(
      [answer('a', 'Hello there'), answer('b', 'Hello again'), { id: 'u', role: 'user', content: 'Hello', created_at: '' }],
      archive,
      'c1',
    );
    expect(shown.map((m) => m.thinking)).toEqual([steps, undefined, undefined]);
  });

  it('prefers stored reasoning over the archive', () => {
    const shown = withThinking([answer('a', 'Hi', { reasoning: [{ text: 'Stored' }] })], [{ chatKey: 'c', answer: 'Hi', steps }], 'c');
    expect(shown[0]!.thinking).toEqual([{ id: '0', text: 'Stored' }]);
  });

  it('replaces an archived run with the same chat and answer', () => {
    const archive = archiveAnswer([{ chatKey: 'c', answer: 'A', steps: [] }], { chatKey: 'c', answer: 'A', steps });
    expect(archive).toEqual([{ chatKey: 'c', answer: 'A', steps }]);
  });
});
