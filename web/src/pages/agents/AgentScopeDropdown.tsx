/**
 * Who can use an agent: only its owner, everyone in the organization, or everyone who may also edit it.
 * Read-only (the current label as tooltip) without `onChange`.
 */
import { Lock, UserPen, Users } from '../../components/icons';
import { OptionMenu, currentOption, type MenuOption } from '../../components/option-menu/OptionMenu';
import type { AgentScope } from '../../lib/api/types';
import { useCurrentOrganization } from '../../lib/data';
import { useTranslations } from '../../root/LocaleProvider';

export function useScopeOptions(): MenuOption<AgentScope>[] {
  const t = useTranslations('settings');
  const { data: organization } = useCurrentOrganization();
  const org = organization?.organization_name ?? '';
  return [
    { value: 'personal', label: t('agents_settings.scope.personal_label'), icon: <Lock size={14} aria-hidden /> },
    { value: 'org_wide', label: t('agents_settings.scope.everyone_can_run', { org }), icon: <Users size={14} aria-hidden /> },
    { value: 'org_editable', label: t('agents_settings.scope.everyone_can_run_edit', { org }), icon: <UserPen size={14} aria-hidden /> },
  ];
}

export function AgentScopeDropdown({
  value,
  onChange,
  size = 'compact',
  disabled,
}: {
  value: AgentScope;
  onChange?: (scope: AgentScope) => void;
  size?: 'compact' | 'full';
  disabled?: boolean;
}) {
  const t = useTranslations('settings');
  const options = useScopeOptions();
  const label = currentOption(options, value)?.label ?? '';
  return (
    <OptionMenu
      value={value}
      options={options}
      onChange={onChange}
      size={size}
      disabled={disabled}
      align="end"
      ariaLabel={t('agents_settings.scope.aria_label', { state: label })}
    />
  );
}
