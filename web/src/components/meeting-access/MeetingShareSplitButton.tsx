/**
 * The owner's share button on the meeting page: the main part opens the share dialog, the arrow opens a
 * menu that applies an access choice at once. The cached meeting shows the choice immediately and gets its
 * old access back when the service refuses it. The button's icon follows the access.
 */
import { Building2, ChevronDown, Globe, Lock } from '../icons';
import { Menu, MenuCheckItem, MenuContent, MenuTrigger } from '../menu/Menu';
import { TeamspaceIcon } from '../teamspaces/TeamspaceIcon';
import { apiClient } from '../../lib/api';
import type { Teamspace } from '../../lib/api/types';
import { callApi, setApiData } from '../../lib/data';
import { useTranslations } from '../../root/LocaleProvider';
import { useToast } from '../../root/toasts';
import { refreshMeetingLists } from '../meetings-list/meetingsListModel';
import { useGeneralAccessOptions, type GeneralAccess, type GeneralAccessChange } from './MeetingGeneralAccessDropdown';
import './share.css';

export interface ShareableMeeting {
  id: string;
  general_access?: string;
  shared_teamspace?: Teamspace | null;
}

/** The cached meeting's record after an access change. */
export function withAccess<M extends ShareableMeeting>(meeting: M, change: GeneralAccessChange): M {
  return { ...meeting, general_access: change.generalAccess, shared_teamspace: change.generalAccess === 'teamspace' ? change.teamspace : null };
}

/**
 * Applies an access choice to the meeting cached under `key`: nothing when it equals the current access
 * and teamspace; otherwise the cache changes at once, the service is told, and a refusal restores the cache.
 * Answers whether a request was sent and succeeded.
 */
export async function applyAccessChoice<M extends ShareableMeeting>(
  key: string,
  meeting: M,
  change: GeneralAccessChange,
  report: { saved: () => void; failed: (error: unknown) => void },
): Promise<boolean> {
  const access = (meeting.general_access ?? 'restricted') as GeneralAccess;
  const sameTeamspace = access !== 'teamspace' || (meeting.shared_teamspace?.id ?? null) === change.teamspaceId;
  if (change.generalAccess === access && sameTeamspace) return false;
  const previous = setApiData<M>(key, (cached) => withAccess(cached ?? meeting, change));
  try {
    await callApi(() => apiClient.meetings.meetingsSharePartialUpdate(meeting.id, { general_access: change.generalAccess, teamspace_id: change.teamspaceId }));
  } catch (error) {
    setApiData(key, previous);
    report.failed(error);
    return false;
  }
  void refreshMeetingLists();
  report.saved();
  return true;
}

export function AccessIcon({ access, teamspace, size = 16 }: { access: string | undefined; teamspace?: Teamspace | null; size?: number }) {
  if (access === 'anyone_with_link') return <Globe size={size} aria-hidden />;
  if (access === 'organization_edit') return <Building2 size={size} aria-hidden />;
  if (access === 'teamspace' && teamspace) return <TeamspaceIcon icon={teamspace.icon as string | undefined} size={size} />;
  return <Lock size={size} aria-hidden />;
}

export function MeetingShareSplitButton({ meeting, cacheKey, onOpenDialog }: { meeting: ShareableMeeting; cacheKey: string; onOpenDialog: () => void }) {
  const t = useTranslations('meeting');
  const toast = useToast();
  const access = (meeting.general_access ?? 'restricted') as GeneralAccess;
  const { options, value, state, changeFor } = useGeneralAccessOptions({
    generalAccess: access,
    isOwner: true,
    mode: 'full',
    sharedTeamspace: meeting.shared_teamspace ?? null,
    offerAnyoneWithLink: false,
  });
  const choose = (chosen: string) =>
    void applyAccessChoice(cacheKey, meeting, changeFor(chosen), {
      saved: () => toast.showSuccess(t('detail.share.toast.saved_message')),
      failed: (error) => toast.showApiError(error, 'updating sharing'),
    });
  return (
    <div className="share-split" data-share-split="">
      <button type="button" className="btn btn-outline btn-sm share-split-main" onClick={onOpenDialog} data-share-open="">
        <AccessIcon access={access} teamspace={meeting.shared_teamspace} />
        <span>{t('detail.header.actions.share')}</span>
      </button>
      <Menu modal={false}>
        <MenuTrigger asChild>
          <button type="button" className="btn btn-outline btn-sm share-split-arrow" aria-label={t('general_access.aria_label', { state })} data-share-menu="">
            <ChevronDown size={14} aria-hidden />
          </button>
        </MenuTrigger>
        <MenuContent align="end">
          {options.map((option) => (
            <MenuCheckItem
              key={option.value}
              checked={option.value === value}
              icon={option.icon}
              data-option={option.value}
              onSelect={() => choose(option.value)}
            >
              {option.label}
            </MenuCheckItem>
          ))}
        </MenuContent>
      </Menu>
    </div>
  );
}
