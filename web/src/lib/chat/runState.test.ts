import { describe, expect, it } from 'vitest';
import type { StreamEvent } from './frames';
import { deriveAnswer, initialRunState, reduceRunState, type RunState } from './runState';

const run = (events: StreamEvent[], from: RunState = initialRunState('starting')) => events.reduce(reduceRunState, from);

describe('reduceRunState', () => {
  it('follows a run with text, a tool call and its result to the end', () => {
    const state = run([
      { type: 'RUN_STARTED' },
      { type: 'TEXT_MESSAGE_START', messageId: 'm1' },
      { type: 'TEXT_MESSAGE_CONTENT', messageId: 'm1', delta: 'Let me ' },
      { type: 'TEXT_MESSAGE_CONTENT', messageId: 'm1', delta: 'look.' },
      { type: 'TEXT_MESSAGE_END', messageId: 'm1' },
      { type: 'TOOL_CALL_START', toolCallId: 't1', toolCallName: 'search_meetings' },
      { type: 'TOOL_CALL_ARGS', toolCallId: 't1', delta: '{"query":' },
      { type: 'TOOL_CALL_ARGS', toolCallId: 't1', delta: '"pricing"}' },
      { type: 'TOOL_CALL_END', toolCallId: 't1' },
      { type: 'TOOL_CALL_RESULT', toolCallId: 't1', content: '3 meetings' },
      { type: 'TEXT_MESSAGE_START', messageId: 'm2' },
      { type: 'TEXT_MESSAGE_CONTENT', messageId: 'm2', delta: 'Found three.' },
      { type: 'TEXT_MESSAGE_END', messageId: 'm2' },
      { type: 'RUN_FINISHED' },
    ]);
    expect(state).toEqual({
      status: 'finished',
      activeMessageId: null,
      error: null,
      trace: [
        { kind: 'text', id: 'm1', text: 'Let me look.' },
        { kind: 'tool', id: 't1' },
        { kind: 'text', id: 'm2', text: 'Found three.' },
      ],
      toolCalls: [{ id: 't1', name: 'search_meetings', args: '{"query":"pricing"}', result: '3 meetings', status: 'complete' }],
    });
    expect(deriveAnswer(state)).toEqual({
      answer: 'Found three.',
      steps: [
        { id: 'm1', text: 'Let me look.' },
        { id: 't1', toolName: 'search_meetings', toolArgs: { query: 'pricing' }, isRunning: false },
      ],
    });
  });

  it.each<[string, StreamEvent[], Partial<RunState>]>([
    [
      'content without a start opens a text entry named by the trace length',
      [{ type: 'TOOL_CALL_START', toolCallId: 't' }, { type: 'TEXT_MESSAGE_CONTENT', delta: 'hi' }],
      {
        trace: [{ kind: 'tool', id: 't' }, { kind: 'text', id: '#1', text: 'hi' }],
        toolCalls: [{ id: 't', name: '', args: '', result: null, status: 'running' }],
        activeMessageId: '',
      },
    ],
    [
      'a result before the end keeps the call complete',
      [
        { type: 'TOOL_CALL_START', toolCallId: 't', toolCallName: 'x' },
        { type: 'TOOL_CALL_RESULT', toolCallId: 't' },
        { type: 'TOOL_CALL_END', toolCallId: 't' },
      ],
      { trace: [{ kind: 'tool', id: 't' }], toolCalls: [{ id: 't', name: 'x', args: '', result: '', status: 'complete' }] },
    ],
    ['an error without a message', [{ type: 'RUN_ERROR' }], { status: 'error', error: 'Stream error' }],
    ['an error with its message', [{ type: 'RUN_ERROR', message: 'Rate limited' }], { status: 'error', error: 'Rate limited' }],
    ['unknown events and calls change nothing', [{ type: 'STATE_SNAPSHOT' }, { type: 'TOOL_CALL_ARGS', toolCallId: 'nope', delta: 'x' }], {}],
  ])('%s', (_, events, expected) => {
    expect(run(events)).toEqual({ ...initialRunState('starting'), ...expected });
  });
});

describe('deriveAnswer', () => {
  const textThenTool: StreamEvent[] = [
    { type: 'RUN_STARTED' },
    { type: 'TEXT_MESSAGE_CONTENT', messageId: 'm', delta: 'Checking the CRM' },
    { type: 'TEXT_MESSAGE_END' },
    { type: 'TOOL_CALL_START', toolCallId: 't', toolCallName: 'search_crm_records' },
  ];

  it('shows no answer while a tool call follows the last text of a running run; that text is a step', () => {
    expect(deriveAnswer(run(textThenTool))).toEqual({
      answer: '',
      steps: [
        { id: 'm', text: 'Checking the CRM' },
        { id: 't', toolName: 'search_crm_records', toolArgs: null, isRunning: true },
      ],
    });
  });

  it('takes the last text as the answer once the run finished', () => {
    const state = run([...textThenTool, { type: 'RUN_FINISHED' }]);
    expect(deriveAnswer(state).answer).toBe('Checking the CRM');
    expect(deriveAnswer(state).steps).toEqual([]);
  });

  it('leaves out empty texts and nameless tools, and arguments that are not an object', () => {
    const state = run([
      { type: 'TEXT_MESSAGE_START', messageId: 'e' },
      { type: 'TOOL_CALL_START', toolCallId: 'a' },
      { type: 'TOOL_CALL_START', toolCallId: 'b', toolCallName: 'lookup' },
      { type: 'TOOL_CALL_ARGS', toolCallId: 'b', delta: '[1]' },
      { type: 'TEXT_MESSAGE_START', messageId: 'm' },
      { type: 'TEXT_MESSAGE_CONTENT', messageId: 'm', delta: 'Done' },
    ]);
    expect(deriveAnswer(state)).toEqual({
      answer: 'Done',
      steps: [{ id: 'b', toolName: 'lookup', toolArgs: null, isRunning: true }],
    });
  });
});
