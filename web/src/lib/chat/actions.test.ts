import { describe, expect, it } from 'vitest';
import type { ChatAction } from '../api';
import { actionEntryKind, actionRows, approvalInput, displayValue, parseFieldInput, submitResultToast } from './actions';

const action = (over: Partial<ChatAction> = {}): ChatAction => ({
  id: 'a1',
  status: 'proposed',
  tool_name: 'update_crm_properties',
  created_at: '2026-01-01T10:00:00Z',
  proposed_input: { record_id: 'r9', properties: { stage: 'won', amount: 10 } },
  context_snapshot: {
    json_schema: {
      properties: {
        stage: { type: 'string', title: 'Stage', oneOf: [{ const: 'won', title: 'Closed won' }, { const: 'lost', title: 'Closed lost' }] },
        amount: { type: 'number' },
        hot: { type: 'boolean', title: 'Hot lead' },
      },
    },
    form_data: { stage: 'won', amount: 10, hot: 'true' },
    current_values: { stage: 'lost', amount: 10, hot: true },
  },
  ...over,
});

describe('approvalInput', () => {
  it.each([
    ['no edits sends no input', action(), null, undefined],
    [
      'update_crm_properties: the edited values replace the properties',
      action(),
      { stage: 'lost', amount: 12 },
      { record_id: 'r9', properties: { stage: 'lost', amount: 12 } },
    ],
    [
      'other tools: the edited values laid over the proposal',
      action({ tool_name: 'add_crm_note', proposed_input: { record_id: 'r9', note: 'old', pinned: false } }),
      { note: 'new' },
      { record_id: 'r9', note: 'new', pinned: false },
    ],
  ])('%s', (_, a, edits, expected) => {
    expect(approvalInput(a, edits)).toEqual(expected);
  });
});

describe('submitResultToast', () => {
  it.each([
    [{ executed: 2, failed: 0 }, 'success'],
    [{ executed: 2, failed: 1 }, 'error'],
    [{ executed: 0, failed: 1 }, 'error'],
    [{ executed: 0, failed: 0 }, null],
  ])('%j → %s', (result, toast) => expect(submitResultToast(result)).toBe(toast));
});

describe('action rows and values', () => {
  it('shows option titles, marks changed rows, and takes "true" as true', () => {
    const a = action();
    const rows = actionRows(a, a.context_snapshot!.form_data, a.context_snapshot!.current_values);
    expect(rows.map(({ title, changed }) => [title, changed])).toEqual([
      ['Stage', true],
      ['amount', false],
      ['Hot lead', false],
    ]);
    expect(displayValue('won', a.context_snapshot!.json_schema!.properties!.stage!)).toBe('Closed won');
    expect(displayValue('', {})).toBe('—');
    expect(displayValue(undefined, {})).toBe('—');
  });

  it.each([
    ['number', '', ''],
    ['number', '12.5', 12.5],
    ['number', '12x', '12x'],
    ['array', ' a, ,b ,', ['a', 'b']],
    ['text', ' kept ', ' kept '],
  ] as const)('%s field "%s"', (kind, raw, value) => expect(parseFieldInput(kind, raw)).toEqual(value));

  it.each([
    ['read-only tools always show a tool card', action({ tool_name: 'search_crm_records' }), true, 'tool'],
    ['executed actions show a tool card', action({ status: 'executed' }), true, 'tool'],
    ['proposed with callbacks: approval card', action(), true, 'approval'],
    ['rejected with callbacks: approval card', action({ status: 'rejected' }), true, 'approval'],
    ['proposed without callbacks: nothing', action(), false, null],
  ])('%s', (_, a, callbacks, kind) => expect(actionEntryKind(a, callbacks)).toBe(kind));
});
