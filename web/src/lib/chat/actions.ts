/**
 * Proposed actions of a chat: how each shows in the timeline, the rows of its form, field editing, the
 * input sent with an approval and which toast a submit result gives.
 */
import type { ChatAction, ChatActionSchemaProperty, ChatSubmitResult, JsonObject } from '../api';

/** Tools that only read; their actions always show as a tool card. */
export const READ_ONLY_TOOLS = ['search_crm_records', 'fetch_crm_record_details'];

export type ActionEntryKind = 'tool' | 'approval' | null;

export function actionEntryKind(action: ChatAction, hasCallbacks: boolean): ActionEntryKind {
  if (READ_ONLY_TOOLS.includes(action.tool_name)) return 'tool';
  if (action.status === 'executed' || action.status === 'failed' || action.status === 'approved') return 'tool';
  return hasCallbacks ? 'approval' : null;
}

export const schemaProperties = (action: ChatAction): [string, ChatActionSchemaProperty][] =>
  Object.entries(action.context_snapshot?.json_schema?.properties ?? {});

export const hasFormSnapshot = (action: ChatAction): boolean =>
  schemaProperties(action).length > 0 && action.context_snapshot?.form_data != null;

export const isTrue = (value: unknown): boolean => value === true || value === 'true';

export const isEmptyValue = (value: unknown): boolean =>
  value === undefined || value === null || value === '' || (Array.isArray(value) && value.length === 0);

/** A value as shown in a row: "—" when missing or empty, an option's title, else the value as text. */
export function displayValue(value: unknown, property: ChatActionSchemaProperty): string {
  if (isEmptyValue(value)) return '—';
  const option = property.oneOf?.find((o) => String(o.const) === String(value));
  if (option?.title) return option.title;
  if (Array.isArray(value)) return value.map(String).join(', ');
  if (typeof value === 'object') return JSON.stringify(value);
  return String(value);
}

export interface ActionRow {
  key: string;
  title: string;
  boolean: boolean;
  current: unknown;
  proposed: unknown;
  changed: boolean;
}

/** One row per schema property: its current and proposed values and whether they differ. */
export function actionRows(action: ChatAction, proposed: JsonObject | undefined, current: JsonObject | undefined): ActionRow[] {
  return schemaProperties(action).map(([key, property]) => {
    const boolean = property.type === 'boolean';
    const before = current?.[key];
    const after = proposed?.[key];
    const changed =
      current !== undefined &&
      (boolean ? isTrue(before) !== isTrue(after) : displayValue(before, property) !== displayValue(after, property));
    return { key, title: property.title || key, boolean, current: before, proposed: after, changed };
  });
}

export type FieldKind = 'checkbox' | 'select' | 'textarea' | 'number' | 'array' | 'date' | 'text';

export function fieldKind(property: ChatActionSchemaProperty, widget: string | undefined): FieldKind {
  if (property.type === 'boolean') return 'checkbox';
  if (property.oneOf && widget === 'select') return 'select';
  if (widget === 'textarea') return 'textarea';
  if (property.type === 'number' || property.type === 'integer') return 'number';
  if (property.type === 'array') return 'array';
  if (property.format === 'date') return 'date';
  return 'text';
}

/** An edited field's value: numbers stay text while empty or not a number; lists split at commas. */
export function parseFieldInput(kind: FieldKind, raw: string): unknown {
  if (kind === 'number') {
    if (raw.trim() === '') return '';
    const n = Number(raw);
    return Number.isNaN(n) ? raw : n;
  }
  if (kind === 'array') {
    return raw
      .split(',')
      .map((s) => s.trim())
      .filter((s) => s !== '');
  }
  return raw;
}

/** The input sent with an approval: none without edits; otherwise the proposal with the edits applied. */
export function approvalInput(action: ChatAction, edits: JsonObject | null): JsonObject | undefined {
  if (edits === null) return undefined;
  const proposed = action.proposed_input ?? {};
  if (action.tool_name === 'update_crm_properties') return { ...proposed, properties: { ...edits } };
  return { ...proposed, ...edits };
}

/** The toast a submit result gives: an error when something failed, success when only executions. */
export function submitResultToast(result: Pick<ChatSubmitResult, 'executed' | 'failed'>): 'error' | 'success' | null {
  if (result.failed > 0) return 'error';
  if (result.executed > 0) return 'success';
  return null;
}

export const isProposed = (action: ChatAction): boolean => action.status === 'proposed';
