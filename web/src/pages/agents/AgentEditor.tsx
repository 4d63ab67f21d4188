/**
 * The agent form with its header, shared by the create and edit pages: name, trigger, action and the
 * notify switch; the header has the way back, the title, the more-options menu, the scope control,
 * cancel and save. A read-only viewer may change only the notify switch.
 */
import type { ReactNode } from 'react';
import { Badge } from '../../components/badge/Badge';
import { ArrowLeft, Copy, Ellipsis, Trash2 } from '../../components/icons';
import { Menu, MenuContent, MenuItem, MenuSeparator, MenuTrigger } from '../../components/menu/Menu';
import { AppLink } from '../../components/navigation/AppLink';
import { Switch } from '../../components/switch/Switch';
import type { AgentScope } from '../../lib/api/types';
import { useTranslations } from '../../root/LocaleProvider';
import type { AgentFormValues, ValidationError } from './agentForm';
import { AgentScopeDropdown } from './AgentScopeDropdown';

export type EditorMode = 'create' | 'edit' | 'view';

const ERROR_KEYS = {
  name_required: 'agents_settings.custom_agent.name_required_error',
  instructions_required: 'agents_settings.edit_prompt.empty_error',
  name_taken: 'agents_settings.custom_agent.name_taken_error',
} as const;

export function AgentFormHeader({
  mode,
  scope,
  onScopeChange,
  saving,
  onSave,
  onDuplicate,
  onDelete,
}: {
  mode: EditorMode;
  scope: AgentScope;
  /** Absent: the scope is shown read-only. */
  onScopeChange?: (scope: AgentScope) => void;
  saving: boolean;
  onSave: () => void;
  onDuplicate?: () => void;
  onDelete?: () => void;
}) {
  const t = useTranslations('settings');
  const ta = useTranslations('agents');
  const tm = useTranslations('menu');
  const tc = useTranslations('common');
  const title =
    mode === 'create'
      ? t('agents_settings.custom_agent.create_title')
      : mode === 'edit'
        ? t('agents_settings.custom_agent.edit_title')
        : t('agents_settings.custom_agent.view_title');
  return (
    <header className="agent-form-header">
      <AppLink href="/agents" className="btn btn-ghost btn-sm agent-back" data-agent-back="">
        <ArrowLeft size={16} aria-hidden />
        {tm('agents')}
      </AppLink>
      <div className="agent-form-title-row">
        <h1 className="agent-form-title">
          {title}
          {mode === 'view' && (
            <Badge tone="grey" className="agent-view-badge">
              {title}
            </Badge>
          )}
        </h1>
        <div className="agent-form-actions">
          {onDuplicate && (
            <Menu modal={false}>
              <MenuTrigger asChild>
                <button type="button" className="icon-btn" aria-label={ta('more_options')} data-agent-more="">
                  <Ellipsis size={18} aria-hidden />
                </button>
              </MenuTrigger>
              <MenuContent align="end">
                <MenuItem icon={<Copy size={16} aria-hidden />} onSelect={onDuplicate} data-agent-duplicate="">
                  {ta('duplicate')}
                </MenuItem>
                {onDelete && (
                  <>
                    <MenuSeparator />
                    <MenuItem icon={<Trash2 size={16} aria-hidden />} destructive onSelect={onDelete} data-agent-delete="">
                      {t('agents_settings.delete_agent.button')}
                    </MenuItem>
                  </>
                )}
              </MenuContent>
            </Menu>
          )}
          {mode !== 'view' && <AgentScopeDropdown value={scope} onChange={onScopeChange} />}
          <AppLink href="/agents" className="btn btn-outline">
            {tc('cancel')}
          </AppLink>
          <button type="button" className="btn btn-primary" disabled={saving} onClick={onSave} data-agent-save="">
            {saving ? tc('saving') : mode === 'create' ? t('agents_settings.add_agent') : tc('save_changes')}
          </button>
        </div>
      </div>
    </header>
  );
}

function Field({ id, label, description, children }: { id: string; label: string; description: string; children: ReactNode }) {
  return (
    <div className="agent-field">
      <label htmlFor={id} className="agent-field-label">
        {label}
      </label>
      <p id={`${id}-description`} className="agent-field-description">
        {description}
      </p>
      {children}
    </div>
  );
}

export function AgentForm({
  values,
  onChange,
  readOnly,
  error,
}: {
  values: AgentFormValues;
  onChange: (values: AgentFormValues) => void;
  readOnly: boolean;
  error: ValidationError | null;
}) {
  const t = useTranslations('settings');
  const set = (patch: Partial<AgentFormValues>) => onChange({ ...values, ...patch });
  return (
    <form
      className="agent-form"
      onSubmit={(event) => {
        event.preventDefault();
      }}
      data-agent-form=""
    >
      <Field id="agent-name" label={t('agents_settings.custom_agent.name_label')} description={t('agents_settings.custom_agent.name_description')}>
        <input
          id="agent-name"
          className="text-input"
          value={values.name}
          disabled={readOnly}
          aria-describedby="agent-name-description"
          onChange={(event) => set({ name: event.target.value })}
          data-agent-field="name"
        />
      </Field>
      <Field id="agent-trigger" label={t('agents_settings.edit_prompt.trigger_label')} description={t('agents_settings.edit_prompt.trigger_description')}>
        <textarea
          id="agent-trigger"
          className="text-input"
          rows={2}
          value={values.trigger}
          disabled={readOnly}
          aria-describedby="agent-trigger-description"
          onChange={(event) => set({ trigger: event.target.value })}
          data-agent-field="trigger"
        />
      </Field>
      <Field id="agent-action" label={t('agents_settings.edit_prompt.action_label')} description={t('agents_settings.edit_prompt.action_description')}>
        <textarea
          id="agent-action"
          className="text-input"
          rows={8}
          value={values.action}
          disabled={readOnly}
          aria-describedby="agent-action-description"
          onChange={(event) => set({ action: event.target.value })}
          data-agent-field="action"
        />
      </Field>
      <div className="agent-notify">
        <div>
          <p className="agent-field-label" id="agent-notify-label">
            {t('agents_settings.custom_agent.notify_label')}
          </p>
          <p className="agent-field-description" id="agent-notify-description">
            {t('agents_settings.custom_agent.notify_description')}
          </p>
        </div>
        <Switch
          checked={values.notify}
          onCheckedChange={(notify) => set({ notify })}
          aria-label={t('agents_settings.custom_agent.notify_label')}
          aria-describedby="agent-notify-description"
          data-agent-field="notify"
        />
      </div>
      {error && (
        <p className="agent-form-error" role="alert" data-agent-error={error}>
          {t(ERROR_KEYS[error])}
        </p>
      )}
    </form>
  );
}
