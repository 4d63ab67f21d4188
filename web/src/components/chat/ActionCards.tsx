/**
 * Actions the assistant proposes: the tool card of read-only and finished actions, the approval card of
 * proposed and rejected ones (with editing by the form schema), and the approve-all bar.
 */
import { ArrowRight, Check, ChevronDown, ChevronRight, Loader2, Wrench } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import type { ChatAction, ChatActionSchemaProperty, JsonObject } from '../../lib/api';
import {
  actionRows,
  approvalInput,
  displayValue,
  fieldKind,
  hasFormSnapshot,
  isTrue,
  parseFieldInput,
  schemaProperties,
  type ActionRow,
} from '../../lib/chat/actions';
import { useTranslations } from '../../root/LocaleProvider';

export interface ActionCallbacks {
  /** Resolves once the service answered (the card's spinner stops either way). */
  onApprove: (id: string, input?: JsonObject) => Promise<unknown>;
  onReject: (id: string) => Promise<unknown>;
}

const toolName = (action: ChatAction) => action.tool_display_name || action.tool_name;

function RowValue({ value, property, boolean }: { value: unknown; property: ChatActionSchemaProperty; boolean: boolean }) {
  if (boolean) return <input type="checkbox" checked={isTrue(value)} disabled readOnly />;
  return <span className="chat-action__value">{displayValue(value, property)}</span>;
}

function Rows({ action, rows }: { action: ChatAction; rows: ActionRow[] }) {
  const properties = Object.fromEntries(schemaProperties(action));
  return (
    <dl className="chat-action__rows">
      {rows.map((row) => {
        const property = properties[row.key] ?? {};
        return (
          <div key={row.key} className="chat-action__row">
            <dt>{row.title}</dt>
            <dd>
              {row.changed && (
                <>
                  <RowValue value={row.current} property={property} boolean={row.boolean} />
                  <ArrowRight size={12} className="chat-action__arrow" aria-label="→" />
                </>
              )}
              <RowValue value={row.proposed} property={property} boolean={row.boolean} />
            </dd>
          </div>
        );
      })}
    </dl>
  );
}

export function FieldEditor({
  name,
  property,
  widget,
  readOnly,
  value,
  onChange,
}: {
  name: string;
  property: ChatActionSchemaProperty;
  widget?: string;
  readOnly?: boolean;
  value: unknown;
  onChange: (value: unknown) => void;
}) {
  const kind = fieldKind(property, widget);
  const id = `field-${name}`;
  const label = property.title || name;
  const text = value === undefined || value === null ? '' : Array.isArray(value) ? value.join(', ') : String(value);
  let field: ReactNode;
  switch (kind) {
    case 'checkbox':
      field = <input id={id} type="checkbox" checked={isTrue(value)} disabled={readOnly} onChange={(e) => onChange(e.target.checked)} />;
      break;
    case 'select':
      field = (
        <select id={id} value={text} disabled={readOnly} onChange={(e) => onChange(e.target.value)}>
          {(property.oneOf ?? []).map((o) => (
            <option key={String(o.const)} value={String(o.const)}>
              {o.title ?? String(o.const)}
            </option>
          ))}
        </select>
      );
      break;
    case 'textarea':
      field = <textarea id={id} rows={3} value={text} disabled={readOnly} onChange={(e) => onChange(e.target.value)} />;
      break;
    case 'number':
      field = <input id={id} type="number" value={text} disabled={readOnly} onChange={(e) => onChange(parseFieldInput('number', e.target.value))} />;
      break;
    case 'array':
      field = (
        <input
          id={id}
          type="text"
          placeholder="comma, separated, values"
          defaultValue={text}
          disabled={readOnly}
          onChange={(e) => onChange(parseFieldInput('array', e.target.value))}
        />
      );
      break;
    case 'date':
      field = <input id={id} type="date" value={text} disabled={readOnly} onChange={(e) => onChange(e.target.value)} />;
      break;
    default:
      field = <input id={id} type="text" value={text} disabled={readOnly} onChange={(e) => onChange(e.target.value)} />;
  }
  return (
    <div className={`chat-field chat-field--${kind}`}>
      <label htmlFor={id}>{label}</label>
      {field}
    </div>
  );
}

export function ApprovalCard({ action, callbacks, bulkSubmitting }: { action: ChatAction; callbacks: ActionCallbacks; bulkSubmitting: boolean }) {
  const t = useTranslations('chat');
  const [open, setOpen] = useState(true);
  const [edits, setEdits] = useState<JsonObject | null>(null);
  const [submitting, setSubmitting] = useState(false);
  const rejected = action.status === 'rejected';
  const snapshot = action.context_snapshot ?? {};
  const rows = actionRows(action, snapshot.form_data ?? action.proposed_input, snapshot.current_values);

  const run = async (work: () => Promise<unknown>) => {
    setSubmitting(true);
    try {
      await work();
    } finally {
      setSubmitting(false);
    }
  };

  return (
    <div className={`chat-action chat-action--approval${rejected ? ' is-rejected' : ''}`} data-action-id={action.id}>
      <button type="button" className="chat-action__header" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        {open ? <ChevronDown size={14} aria-hidden /> : <ChevronRight size={14} aria-hidden />}
        <span className={`chat-badge ${rejected ? 'chat-badge--grey' : 'chat-badge--orange'}`}>{toolName(action)}</span>
        {rejected && <span className="chat-badge chat-badge--red">{t('actions.rejected')}</span>}
      </button>
      {open && (
        <div className="chat-action__body">
          {action.reasoning && <p className="chat-action__reasoning">{action.reasoning}</p>}
          {edits === null ? (
            <Rows action={action} rows={rows} />
          ) : (
            <div className="chat-action__form">
              {schemaProperties(action).map(([key, property]) => (
                <FieldEditor
                  key={key}
                  name={`${action.id}-${key}`}
                  property={property}
                  widget={snapshot.ui_schema?.[key]?.['ui:widget']}
                  readOnly={snapshot.ui_schema?.[key]?.['ui:readonly'] === true}
                  value={edits[key]}
                  onChange={(value) => setEdits((e) => ({ ...(e ?? {}), [key]: value }))}
                />
              ))}
            </div>
          )}
          {!rejected &&
            (submitting || bulkSubmitting ? (
              <div className="chat-action__submitting" role="status">
                <Loader2 size={14} className="chat-spin" aria-hidden />
                {t('actions.submitting')}
              </div>
            ) : (
              <div className="chat-action__buttons">
                <button type="button" className="chat-button chat-button--primary" onClick={() => run(() => callbacks.onApprove(action.id, approvalInput(action, edits)))}>
                  <Check size={14} aria-hidden />
                  {t('actions.approve')}
                </button>
                <button type="button" className="chat-button" onClick={() => run(() => callbacks.onReject(action.id))}>
                  {t('actions.reject')}
                </button>
                <button
                  type="button"
                  className="chat-button chat-button--ghost"
                  onClick={() => setEdits(edits === null ? { ...(snapshot.form_data ?? {}) } : null)}
                >
                  {edits === null ? t('actions.edit') : t('actions.cancel_edit')}
                </button>
              </div>
            ))}
        </div>
      )}
    </div>
  );
}

function outputText(output: JsonObject): string {
  if (typeof output.result === 'string') return output.result;
  return JSON.stringify(output, null, 2);
}

export function ToolCard({ action }: { action: ChatAction }) {
  const t = useTranslations('chat');
  const snapshot = hasFormSnapshot(action);
  const output = action.output && Object.keys(action.output).length > 0 ? action.output : null;
  const [open, setOpen] = useState(snapshot);
  const expandable = snapshot || output !== null;
  return (
    <div className="chat-action chat-action--tool" data-action-id={action.id}>
      <div className="chat-action__header">
        <Wrench size={14} aria-hidden />
        <span className="chat-action__name">{toolName(action)}</span>
        {action.status === 'executed' && <span className="chat-badge chat-badge--green">{t('actions.status.completed')}</span>}
        {action.status === 'failed' && <span className="chat-badge chat-badge--red">{t('actions.status.failed')}</span>}
        {expandable && (
          <button type="button" className="chat-action__expand" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
            {t('actions.details')}
            {open ? <ChevronDown size={14} aria-hidden /> : <ChevronRight size={14} aria-hidden />}
          </button>
        )}
      </div>
      {open && expandable && (
        <div className="chat-action__body">
          {snapshot ? (
            <Rows
              action={action}
              rows={actionRows(action, action.context_snapshot?.form_data, action.context_snapshot?.current_values)}
            />
          ) : (
            <pre className="chat-action__output">{outputText(output!)}</pre>
          )}
        </div>
      )}
    </div>
  );
}

export function ApproveAllBar({
  count,
  bulkSubmitting,
  onApproveAll,
  onRejectAll,
}: {
  count: number;
  bulkSubmitting: boolean;
  onApproveAll: () => void;
  onRejectAll: () => void;
}) {
  const t = useTranslations('chat');
  if (count === 0) return null;
  return (
    <div className="chat-approve-all" role="region" aria-label={t('actions.proposed_changes', { count })}>
      <span>{t('actions.proposed_changes', { count })}</span>
      <div className="chat-approve-all__buttons">
        <button type="button" className="chat-button" disabled={bulkSubmitting} onClick={onRejectAll}>
          {t('actions.reject_all')}
        </button>
        <button type="button" className="chat-button chat-button--primary" disabled={bulkSubmitting} onClick={onApproveAll}>
          {t('actions.approve_all')}
        </button>
      </div>
    </div>
  );
}
