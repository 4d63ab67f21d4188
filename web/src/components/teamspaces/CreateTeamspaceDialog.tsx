/**
 * The create-teamspace dialog: name and icon, and the members, to whom the creator is added as an
 * implicit administrator. A successful create refreshes the list, toasts, resets and reports the new
 * teamspace to `onCreated`.
 */
import { useState } from 'react';
import { Dialog } from '../dialog/Dialog';
import { apiClient } from '../../lib/api';
import type { Teamspace } from '../../lib/api/types';
import { callApi, useCurrentUser } from '../../lib/data';
import { useTranslations } from '../../root/LocaleProvider';
import { useToast } from '../../root/toasts';
import { DEFAULT_TEAMSPACE_ICON } from './TeamspaceIcon';
import { TeamspaceIdentityFields } from './TeamspaceIdentityFields';
import { TeamspaceMembersEditor } from './TeamspaceMembersEditor';
import { refreshTeamspaceList } from './teamspaceData';
import type { EditableMember } from './teamspaceModel';
import './teamspaces.css';

export function CreateTeamspaceDialog({
  open,
  onOpenChange,
  onCreated,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onCreated?: (teamspace: Teamspace) => void;
}) {
  const t = useTranslations('teamspaces');
  const { showSuccess, showApiError } = useToast();
  const { data: user } = useCurrentUser();
  const [name, setName] = useState('');
  const [icon, setIcon] = useState<string>(DEFAULT_TEAMSPACE_ICON);
  const [members, setMembers] = useState<EditableMember[]>([]);
  const [sending, setSending] = useState(false);

  const reset = () => {
    setName('');
    setIcon(DEFAULT_TEAMSPACE_ICON);
    setMembers([]);
  };
  const close = () => {
    reset();
    onOpenChange(false);
  };

  const submit = async () => {
    const trimmed = name.trim();
    if (!trimmed || sending) return;
    setSending(true);
    try {
      const created = (await callApi(() =>
        apiClient.teamspaces.teamspacesCreate({
          name: trimmed,
          icon,
          ...(members.length ? { members: members.map((m) => ({ user_id: m.user_id, role: m.role })) } : {}),
        }),
      ));
      void refreshTeamspaceList();
      showSuccess(t('create.created_toast'));
      close();
      onCreated?.(created);
    } catch (error) {
      showApiError(error, 'creating teamspace');
    } finally {
      setSending(false);
    }
  };

  return (
    <Dialog
      open={open}
      onOpenChange={(next) => (next ? onOpenChange(true) : close())}
      title={t('create.title')}
      data-create-teamspace=""
      actions={
        <>
          <button type="button" className="btn btn-ghost" onClick={close}>
            {t('create.cancel')}
          </button>
          <button type="button" className="btn btn-primary" disabled={!name.trim() || sending} onClick={() => void submit()} data-create-submit="">
            {sending ? t('create.submitting') : t('create.submit')}
          </button>
        </>
      }
    >
      <form
        className="teamspace-dialog-body"
        onSubmit={(event) => {
          event.preventDefault();
          void submit();
        }}
      >
        <TeamspaceIdentityFields
          name={name}
          icon={icon}
          onNameChange={setName}
          onIconChange={setIcon}
          label={t('create.identity_label')}
          iconLabel={t('create.icon_label')}
          placeholder={t('create.name_placeholder')}
          autoFocus
        />
        <TeamspaceMembersEditor
          members={members}
          onChange={setMembers}
          canManage
          viewerId={user?.id}
          excludedUserId={user?.id}
          implicitAdmins={1}
          texts={{
            label: t('create.members_label'),
            hint: t('create.members_hint'),
            searchPlaceholder: t('create.search_placeholder'),
            noResults: t('create.no_results'),
            you: t('create.you'),
            roleAdmin: t('create.role_admin'),
            roleMember: t('create.role_member'),
            remove: t('create.remove'),
          }}
        />
      </form>
    </Dialog>
  );
}
