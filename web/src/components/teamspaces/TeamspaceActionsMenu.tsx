/**
 * A teamspace's actions: manage (the manage dialog) and leave. Leaving asks according to the viewer's
 * place: the only member (and so only administrator) is offered to delete the teamspace instead, the
 * only administrator among several members is told to name another first, everyone else confirms.
 * The member list is loaded only once `loadMembers` is set or the menu opens.
 */
import { useState } from 'react';
import { Dialog } from '../dialog/Dialog';
import { Ellipsis, LogOut, Settings } from '../icons';
import { Menu, MenuContent, MenuItem, MenuSeparator, MenuTrigger } from '../menu/Menu';
import { apiClient } from '../../lib/api';
import type { Teamspace } from '../../lib/api/types';
import { callApi, useCurrentUser } from '../../lib/data';
import { useTranslations } from '../../root/LocaleProvider';
import { navigate } from '../../root/router';
import { useToast } from '../../root/toasts';
import { DeleteTeamspaceConfirm, ManageTeamspaceDialog } from './ManageTeamspaceDialog';
import { refreshTeamspace, useTeamspaceMembers } from './teamspaceData';
import { leaveCase } from './teamspaceModel';
import './teamspaces.css';

function LeaveDialog({ teamspace, open, onOpenChange }: { teamspace: Teamspace; open: boolean; onOpenChange: (open: boolean) => void }) {
  const t = useTranslations('teamspaces');
  const { showSuccess, showApiError } = useToast();
  const { data: user } = useCurrentUser();
  const members = useTeamspaceMembers(teamspace.id, open);
  const [running, setRunning] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const which = leaveCase(members.data ?? [], user?.id);

  const leave = async () => {
    if (!user) return;
    setRunning(true);
    try {
      await callApi(() => apiClient.teamspaces.teamspacesMembersDestroy(teamspace.id, user.id));
      showSuccess(t('leave.left_toast'));
      onOpenChange(false);
      navigate('/');
    } catch (error) {
      showApiError(error, 'leaving teamspace');
    } finally {
      setRunning(false);
      void refreshTeamspace(teamspace.id);
    }
  };

  if (which === 'sole_member') {
    return (
      <>
        <Dialog
          open={open && !deleting}
          onOpenChange={onOpenChange}
          title={t('leave.sole_member_title')}
          description={t('leave.sole_member_body')}
          data-leave-teamspace="sole_member"
          actions={
            <>
              <button type="button" className="btn btn-ghost" onClick={() => onOpenChange(false)}>
                {t('leave.confirm_cancel')}
              </button>
              <button type="button" className="btn btn-danger" onClick={() => setDeleting(true)} data-leave-delete-instead="">
                {t('leave.delete_instead')}
              </button>
            </>
          }
        />
        <DeleteTeamspaceConfirm
          teamspace={teamspace}
          open={open && deleting}
          onOpenChange={(next) => {
            setDeleting(next);
            if (!next) onOpenChange(false);
          }}
        />
      </>
    );
  }
  if (which === 'last_admin') {
    return (
      <Dialog
        open={open}
        onOpenChange={onOpenChange}
        title={t('leave.last_admin_title')}
        description={t('leave.last_admin_body')}
        data-leave-teamspace="last_admin"
        actions={
          <button type="button" className="btn btn-primary" onClick={() => onOpenChange(false)} data-leave-ok="">
            {t('leave.ok')}
          </button>
        }
      />
    );
  }
  return (
    <Dialog
      open={open}
      onOpenChange={onOpenChange}
      title={t('leave.confirm_title')}
      description={t('leave.confirm_body', { name: teamspace.name })}
      data-leave-teamspace="confirm"
      actions={
        <>
          <button type="button" className="btn btn-ghost" onClick={() => onOpenChange(false)}>
            {t('leave.confirm_cancel')}
          </button>
          <button type="button" className="btn btn-danger" disabled={running || which === 'not_member'} onClick={() => void leave()} data-leave-confirm="">
            {t('leave.confirm_confirm')}
          </button>
        </>
      }
    />
  );
}

export function TeamspaceActionsMenu({
  teamspace,
  variant,
  loadMembers = false,
}: {
  teamspace: Teamspace;
  /** "icon": the sidebar's small icon button; "button": the page's plain button. */
  variant: 'icon' | 'button';
  loadMembers?: boolean;
}) {
  const t = useTranslations('teamspaces');
  const [menuOpen, setMenuOpen] = useState(false);
  const [managing, setManaging] = useState(false);
  const [leaving, setLeaving] = useState(false);
  useTeamspaceMembers(teamspace.id, loadMembers || menuOpen);
  return (
    <>
      <Menu modal={false} open={menuOpen} onOpenChange={setMenuOpen}>
        <MenuTrigger asChild>
          {variant === 'icon' ? (
            <button type="button" className="icon-btn teamspace-actions-icon" aria-label={t('view.actions_label')} title={t('view.actions_label')} data-teamspace-actions={teamspace.id}>
              <Ellipsis size={14} aria-hidden />
            </button>
          ) : (
            <button type="button" className="btn btn-outline btn-sm" aria-label={t('view.actions_label')} data-teamspace-actions={teamspace.id}>
              <Ellipsis size={16} aria-hidden />
            </button>
          )}
        </MenuTrigger>
        <MenuContent align="end">
          <MenuItem icon={<Settings size={14} aria-hidden />} onSelect={() => setManaging(true)} data-teamspace-manage="">
            {t('view.manage_button')}
          </MenuItem>
          <MenuSeparator />
          <MenuItem icon={<LogOut size={14} aria-hidden />} destructive onSelect={() => setLeaving(true)} data-teamspace-leave="">
            {t('leave.button')}
          </MenuItem>
        </MenuContent>
      </Menu>
      <ManageTeamspaceDialog teamspace={teamspace} open={managing} onOpenChange={setManaging} />
      {leaving && <LeaveDialog teamspace={teamspace} open={leaving} onOpenChange={setLeaving} />}
    </>
  );
}
