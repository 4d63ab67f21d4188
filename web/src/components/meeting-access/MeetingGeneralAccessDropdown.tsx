/**
 * Who may open a meeting: private ("restricted"), a teamspace, the whole organization, or anyone with the
 * link. The owner chooses from a menu; anyone else sees the current access read-only. A teamspace choice
 * is the value "teamspace:{id}" inside the control and reaches the caller as the access "teamspace" with
 * that teamspace.
 */
import { Building2, Globe, Lock, Users } from '../icons';
import { OptionMenu, currentOption, type MenuOption } from '../option-menu/OptionMenu';
import { TeamspaceIcon } from '../teamspaces/TeamspaceIcon';
import { apiClient } from '../../lib/api';
import type { Teamspace } from '../../lib/api/types';
import { teamspacesEnabled, useApiData, useCurrentOrganization, useOrganizationSettings } from '../../lib/data';
import { useTranslations } from '../../root/LocaleProvider';
import { TEAMSPACES_KEY } from '../../root/layout/TeamspaceNavSection';

export type GeneralAccess = 'restricted' | 'teamspace' | 'organization_edit' | 'anyone_with_link';

export interface GeneralAccessChange {
  generalAccess: GeneralAccess;
  teamspaceId: string | null;
  teamspace: Teamspace | null;
}

export interface AccessOptionsInput {
  generalAccess: GeneralAccess;
  isOwner: boolean;
  mode: 'compact' | 'full';
  sharedTeamspace?: Teamspace | null;
  isSharedWithMe?: boolean;
  restrictedLabel?: string;
  /** Whether "anyone with the link" may be chosen (it is always shown while it is the current access). */
  offerAnyoneWithLink?: boolean;
}

export interface MeetingGeneralAccessDropdownProps extends AccessOptionsInput {
  onChange?: (change: GeneralAccessChange) => void;
  className?: string;
}

const TEAMSPACE_PREFIX = 'teamspace:';

/** The control's value for an access and its teamspace. */
export function accessValue(access: GeneralAccess, teamspace: Teamspace | null | undefined): string {
  return access === 'teamspace' && teamspace ? `${TEAMSPACE_PREFIX}${teamspace.id}` : access;
}

/**
 * The access options in their order (private or shared-with-me, the viewer's teamspaces and the current
 * one, the organization, anyone with the link when offered or current), the current value, its label,
 * and the change a chosen value stands for.
 */
export function useGeneralAccessOptions({
  generalAccess,
  isOwner,
  mode,
  sharedTeamspace = null,
  isSharedWithMe = false,
  restrictedLabel,
  offerAnyoneWithLink = mode === 'full',
}: AccessOptionsInput) {
  const t = useTranslations('meeting');
  const { data: organization } = useCurrentOrganization();
  const { data: settings } = useOrganizationSettings();
  const withTeamspaces = teamspacesEnabled(settings);
  const { data: ownTeamspaces } = useApiData<Teamspace[]>(isOwner && withTeamspaces ? TEAMSPACES_KEY : null, () =>
    apiClient.teamspaces.teamspacesList(),
  );

  const teamspaces: Teamspace[] = [];
  if (withTeamspaces) teamspaces.push(...(ownTeamspaces ?? []));
  if (sharedTeamspace && generalAccess === 'teamspace' && !teamspaces.some((ts) => ts.id === sharedTeamspace.id)) {
    teamspaces.push(sharedTeamspace);
  }

  const org = organization?.organization_name ?? '';
  const options: Array<MenuOption<string>> = [
    isSharedWithMe && generalAccess === 'restricted'
      ? { value: 'restricted', label: t('general_access.shared_with_me'), icon: <Users size={16} aria-hidden /> }
      : { value: 'restricted', label: restrictedLabel ?? t('general_access.restricted'), icon: <Lock size={16} aria-hidden /> },
    ...teamspaces.map((ts) => ({
      value: `${TEAMSPACE_PREFIX}${ts.id}`,
      label: ts.name,
      icon: <TeamspaceIcon icon={ts.icon as string | undefined} size={16} />,
    })),
    {
      value: 'organization_edit',
      label: mode === 'compact' ? t('general_access.organization_edit_compact', { org }) : t('general_access.organization_edit', { org }),
      icon: <Building2 size={16} aria-hidden />,
    },
  ];
  if (offerAnyoneWithLink || generalAccess === 'anyone_with_link') {
    options.push({ value: 'anyone_with_link', label: t('general_access.anyone_with_link'), icon: <Globe size={16} aria-hidden /> });
  }

  const value = accessValue(generalAccess, sharedTeamspace);
  const current = currentOption(options, value);
  const changeFor = (chosen: string): GeneralAccessChange => {
    if (chosen.startsWith(TEAMSPACE_PREFIX)) {
      const id = chosen.slice(TEAMSPACE_PREFIX.length);
      return { generalAccess: 'teamspace', teamspaceId: id, teamspace: teamspaces.find((ts) => ts.id === id) ?? null };
    }
    return { generalAccess: chosen as GeneralAccess, teamspaceId: null, teamspace: null };
  };
  return { options, value, current, state: current?.label ?? '', changeFor };
}

export function MeetingGeneralAccessDropdown({ onChange, className, ...input }: MeetingGeneralAccessDropdownProps) {
  const t = useTranslations('meeting');
  const { isOwner, mode } = input;
  const { options, value, state, changeFor } = useGeneralAccessOptions(input);
  const choose = (chosen: string) => onChange?.(changeFor(chosen));

  if (!isOwner) {
    return (
      <span title={t('general_access.owner_only_tooltip')} className={className}>
        <OptionMenu value={value} options={options} size={mode} readOnlyDisplay={mode === 'compact' ? 'icon' : 'label'} ariaLabel={state} />
      </span>
    );
  }
  return (
    <OptionMenu
      value={value}
      options={options}
      onChange={choose}
      ariaLabel={t('general_access.aria_label', { state })}
      size={mode}
      className={className}
    />
  );
}
