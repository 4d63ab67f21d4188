/**
 * The manage dialog of a teamspace. An administrator edits the name, icon and members (details tab) or
 * deletes the teamspace (settings tab); a plain member sees the members read-only. Saving sends one
 * request at a time in the order of `manageSteps`, stops at the first failure (the members are then
 * copied anew from the service) and always refreshes the teamspace's caches at the end.
 */
import { useEffect, useRef, useState } from 'react';
import { Dialog } from '../dialog/Dialog';
import { apiClient } from '../../lib/api';
import type { Teamspace } from '../../lib/api/types';
import { callApi, useCurrentUser } from '../../lib/data';
import { useTranslations } from '../../root/LocaleProvider';
import { navigate } from '../../root/router';
import { useToast } from '../../root/toasts';
import { DEFAULT_TEAMSPACE_ICON } from './TeamspaceIcon';
import { TeamspaceIdentityFields } from './TeamspaceIdentityFields';
import { TeamspaceMembersEditor } from './TeamspaceMembersEditor';
import { refreshTeamspace, refreshTeamspaceList, useTeamspaceMembers } from './teamspaceData';
import { manageSteps, type EditableMember, type SaveStep } from './teamspaceModel';
import './teamspaces.css';

type Tab = 'details' | 'settings';

function send(id: string, step: SaveStep): Promise<unknown> {
  switch (step.kind) {
    case 'identity':
      return callApi(() => apiClient.teamspaces.teamspacesPartialUpdate(id, { name: step.name, icon: step.icon }));
    case 'add':
      return callApi(() => apiClient.teamspaces.teamspacesMembersCreate(id, { user_id: step.userId, role: step.role }));
    case 'promote':
      return callApi(() => apiClient.teamspaces.teamspacesMembersPartialUpdate(id, step.userId, { role: 'admin' }));
    case 'demote':
      return callApi(() => apiClient.teamspaces.teamspacesMembersPartialUpdate(id, step.userId, { role: 'member' }));
    case 'remove':
      return callApi(() => apiClient.teamspaces.teamspacesMembersDestroy(id, step.userId));
  }
}

/** Deletes the teamspace after a confirmation; on success toasts, closes `onDeleted` and goes home. */
export function DeleteTeamspaceConfirm({
  teamspace,
  open,
  onOpenChange,
  onDeleted,
}: {
  teamspace: Teamspace;
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onDeleted?: () => void;
}) {
  const t = useTranslations('teamspaces');
  const { showSuccess, showApiError } = useToast();
  const [deleting, setDeleting] = useState(false);
  const confirm = async () => {
    setDeleting(true);
    try {
      await callApi(() => apiClient.teamspaces.teamspacesDestroy(teamspace.id));
      showSuccess(t('manage.deleted_toast'));
      onOpenChange(false);
      onDeleted?.();
      navigate('/');
    } catch (error) {
      showApiError(error, 'deleting teamspace');
    } finally {
      setDeleting(false);
      void refreshTeamspaceList();
    }
  };
  return (
    <Dialog
      open={open}
      onOpenChange={onOpenChange}
      title={t('manage.delete_confirm_title')}
      description={t('manage.delete_confirm_body', { name: teamspace.name })}
      data-delete-teamspace=""
      actions={
        <>
          <button type="button" className="btn btn-ghost" onClick={() => onOpenChange(false)}>
            {t('manage.delete_confirm_cancel')}
          </button>
          <button type="button" className="btn btn-danger" disabled={deleting} onClick={() => void confirm()} data-delete-teamspace-confirm="">
            {deleting ? t('manage.deleting') : t('manage.delete_confirm_confirm')}
          </button>
        </>
      }
    />
  );
}

export function ManageTeamspaceDialog({ teamspace, open, onOpenChange }: { teamspace: Teamspace; open: boolean; onOpenChange: (open: boolean) => void }) {
  const t = useTranslations('teamspaces');
  const { showSuccess, showApiError } = useToast();
  const { data: user } = useCurrentUser();
  const admin = teamspace.role === 'admin';
  const members = useTeamspaceMembers(teamspace.id, open);
  const [name, setName] = useState(teamspace.name);
  const [icon, setIcon] = useState<string>(teamspace.icon || DEFAULT_TEAMSPACE_ICON);
  const [tab, setTab] = useState<Tab>('details');
  const [edited, setEdited] = useState<EditableMember[]>([]);
  const [saving, setSaving] = useState(false);
  const [confirmingDelete, setConfirmingDelete] = useState(false);
  const copied = useRef(false);

  // Every opening starts from the stored name and icon, on the details tab, with a fresh copy of the members.
  useEffect(() => {
    if (!open) return;
    setName(teamspace.name);
    setIcon(teamspace.icon || DEFAULT_TEAMSPACE_ICON);
    setTab('details');
    copied.current = false;
    setEdited([]);
    // Only an opening resets the form; the teamspace's later refreshes do not.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);

  useEffect(() => {
    if (!open || copied.current || !members.data || members.isFetching) return;
    copied.current = true;
    setEdited(members.data.map(({ user_id, name: n, email, role }) => ({ user_id: String(user_id), name: n, email, role })));
  }, [open, members.data, members.isFetching]);

  const before = { name: teamspace.name, icon: teamspace.icon || DEFAULT_TEAMSPACE_ICON, members: members.data ?? [] };
  const steps = copied.current ? manageSteps(before, { name, icon, members: edited }) : [];

  const save = async () => {
    if (!name.trim() || steps.length === 0 || saving) return;
    setSaving(true);
    let failed = false;
    for (const step of steps) {
      try {
        await send(teamspace.id, step);
      } catch (error) {
        failed = true;
        copied.current = false;
        showApiError(error, 'updating teamspace');
        break;
      }
    }
    await refreshTeamspace(teamspace.id);
    setSaving(false);
    if (!failed) {
      showSuccess(t('manage.saved_toast'));
      onOpenChange(false);
    }
  };

  const editorTexts = {
    label: t('manage.members_label'),
    searchPlaceholder: t('manage.search_placeholder'),
    noResults: t('manage.no_results'),
    you: t('manage.you'),
    roleAdmin: t('manage.role_admin'),
    roleMember: t('manage.role_member'),
    remove: t('manage.remove'),
  };
  const roster = (
    <TeamspaceMembersEditor members={copied.current ? edited : members.data ?? []} onChange={setEdited} canManage={admin} viewerId={user?.id} texts={editorTexts} />
  );

  return (
    <>
      <Dialog
        open={open}
        onOpenChange={onOpenChange}
        title={t('manage.title', { name: teamspace.name })}
        data-manage-teamspace={admin ? 'admin' : 'member'}
        actions={
          <>
            <button type="button" className="btn btn-ghost" onClick={() => onOpenChange(false)}>
              {t('manage.close')}
            </button>
            {admin && tab === 'details' && (
              <button type="button" className="btn btn-primary" disabled={!name.trim() || steps.length === 0 || saving} onClick={() => void save()} data-manage-save="">
                {saving ? t('manage.saving') : t('manage.save')}
              </button>
            )}
          </>
        }
      >
        {admin ? (
          <div className="teamspace-dialog-body">
            <div className="teamspace-tabs" role="tablist">
              {(['details', 'settings'] as const).map((key) => (
                <button
                  key={key}
                  type="button"
                  role="tab"
                  aria-selected={tab === key}
                  className={`teamspace-tab${tab === key ? ' is-current' : ''}`}
                  onClick={() => setTab(key)}
                  data-manage-tab={key}
                >
                  {key === 'details' ? t('manage.tab_details') : t('manage.tab_settings')}
                </button>
              ))}
            </div>
            {tab === 'details' ? (
              <>
                <TeamspaceIdentityFields
                  name={name}
                  icon={icon}
                  onNameChange={setName}
                  onIconChange={setIcon}
                  label={t('manage.identity_label')}
                  iconLabel={t('manage.icon_label')}
                  placeholder={t('create.name_placeholder')}
                />
                {roster}
              </>
            ) : (
              <section className="teamspace-danger-zone">
                <h3>{t('manage.delete_section_title')}</h3>
                <p>{t('manage.delete_section_hint')}</p>
                <button type="button" className="btn btn-danger" onClick={() => setConfirmingDelete(true)} data-manage-delete="">
                  {t('manage.delete_button')}
                </button>
              </section>
            )}
          </div>
        ) : (
          <div className="teamspace-dialog-body">{roster}</div>
        )}
      </Dialog>
      <DeleteTeamspaceConfirm teamspace={teamspace} open={confirmingDelete} onOpenChange={setConfirmingDelete} onDeleted={() => onOpenChange(false)} />
    </>
  );
}
