/**
 * Who can use a template: only its owner, everyone in the organization, or everyone who may also edit
 * it. Read-only (the current label as tooltip) without `onChange`; nothing without a visibility.
 */
import { Lock, UserPen, Users } from '../../components/icons';
import { OptionMenu, currentOption, type MenuOption } from '../../components/option-menu/OptionMenu';
import type { TemplateVisibility } from '../../lib/api/types';
import { useCurrentOrganization } from '../../lib/data';
import { useTranslations } from '../../root/LocaleProvider';

export function TemplateVisibilityDropdown({
  value,
  onChange,
  size = 'compact',
}: {
  value: TemplateVisibility | null | undefined;
  onChange?: (visibility: TemplateVisibility) => void;
  size?: 'compact' | 'full';
}) {
  const t = useTranslations('templates');
  const { data: organization } = useCurrentOrganization();
  const org = organization?.organization_name ?? '';
  if (!value) return null;
  const options: MenuOption<TemplateVisibility>[] = [
    { value: 'private', label: t('visibility.private'), icon: <Lock size={14} aria-hidden /> },
    { value: 'org_wide', label: t('visibility.anyone_can_view', { org }), icon: <Users size={14} aria-hidden /> },
    { value: 'org_editable', label: t('visibility.anyone_can_edit', { org }), icon: <UserPen size={14} aria-hidden /> },
  ];
  const label = currentOption(options, value)?.label ?? '';
  return <OptionMenu value={value} options={options} onChange={onChange} size={size} align="end" ariaLabel={t('visibility.aria_label', { state: label })} />;
}
