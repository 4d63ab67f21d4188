/**
 * Route "/team" (administrators only): the organization's people and invitations with their role and
 * state, searched by name or e-mail. Each row's menu changes the role and activates or deactivates a
 * user, or resends or deletes a pending invitation; the viewer's own row has no menu.
 */
import { useState } from 'react';
import { Badge } from '../../components/badge/Badge';
import { Dialog } from '../../components/dialog/Dialog';
import { Ellipsis, Send, Trash2, UserCheck, UserPlus, UserX } from '../../components/icons';
import { Menu, MenuCheckItem, MenuContent, MenuItem, MenuSeparator, MenuTrigger } from '../../components/menu/Menu';
import { initialOf, personName } from '../../components/teamspaces/teamspaceModel';
import { apiClient } from '../../lib/api';
import type { OrganizationUser } from '../../lib/api/types';
import { callApi, refreshUsers, useCurrentUser, useOrganizationUsers } from '../../lib/data';
import { errorText } from '../../lib/errors/classify';
import { useTranslations } from '../../root/LocaleProvider';
import { useToast } from '../../root/toasts';
import { AddTeamMemberDialog } from './AddTeamMemberDialog';
import '../../components/teamspaces/teamspaces.css';
import { SearchField } from '../../components/search-field/SearchField';
import './team.css';

type Messages = { success: string; error: string };

function MemberRow({
  person,
  mine,
  busy,
  onRun,
  onDelete,
}: {
  person: OrganizationUser;
  mine: boolean;
  busy: boolean;
  onRun: (change: () => Promise<unknown>, messages: Messages) => void;
  onDelete: () => void;
}) {
  const t = useTranslations('team');
  const label = (text: string) => (busy ? t('updating') : text);
  const setAdmin = (isAdmin: boolean) => {
    if (isAdmin !== person.is_admin) {
      onRun(() => apiClient.users.usersPartialUpdate(person.id, { is_admin: isAdmin }), { success: 'role_updated_success', error: 'role_update_error' });
    }
  };
  const setActive = (active: boolean) =>
    onRun(() => apiClient.users.usersPartialUpdate(person.id, { is_active: active }), {
      success: active ? 'user_activated_success' : 'user_deactivated_success',
      error: 'user_status_update_error',
    });
  return (
    <li className="team-row" data-person={person.email}>
      <span className="person-avatar" aria-hidden>
        {initialOf(personName(person))}
      </span>
      <span className="person-text">
        <span className="person-name">{personName(person)}</span>
        <span className="person-email">{person.email}</span>
      </span>
      <span className="team-badges">
        <Badge tone={person.is_admin ? 'blue' : 'green'} data-person-role="">
          {person.is_admin ? t('admin') : t('member')}
        </Badge>
        {person.is_invite_pending && (
          <Badge tone="grey" data-person-state="invited">
            {t('invited')}
          </Badge>
        )}
        {!person.is_active && !person.is_invite_pending && (
          <Badge tone="red" data-person-state="inactive">
            {t('inactive')}
          </Badge>
        )}
      </span>
      <Menu modal={false}>
        <MenuTrigger asChild>
          <button type="button" className="icon-btn" aria-label={t('more_options')} disabled={mine || busy} data-person-menu={person.email}>
            <Ellipsis size={16} aria-hidden />
          </button>
        </MenuTrigger>
        <MenuContent align="end">
          <MenuCheckItem checked={person.is_admin} disabled={busy} onSelect={() => setAdmin(true)} data-person-action="admin">
            {label(t('admin'))}
          </MenuCheckItem>
          <MenuCheckItem checked={!person.is_admin} disabled={busy} onSelect={() => setAdmin(false)} data-person-action="member">
            {label(t('member'))}
          </MenuCheckItem>
          <MenuSeparator />
          {person.is_invite_pending ? (
            <>
              <MenuItem
                icon={<Send size={14} aria-hidden />}
                disabled={busy}
                onSelect={() => onRun(() => apiClient.users.usersResendInviteCreate(person.id), { success: 'invite_resent_success', error: 'invite_resend_error' })}
                data-person-action="resend"
              >
                {label(t('resend_invite'))}
              </MenuItem>
              <MenuItem icon={<Trash2 size={14} aria-hidden />} destructive disabled={busy} onSelect={onDelete} data-person-action="delete">
                {label(t('delete_invite'))}
              </MenuItem>
            </>
          ) : person.is_active ? (
            <MenuItem icon={<UserX size={14} aria-hidden />} destructive disabled={busy} onSelect={() => setActive(false)} data-person-action="deactivate">
              {label(t('deactivate'))}
            </MenuItem>
          ) : (
            <MenuItem icon={<UserCheck size={14} aria-hidden />} disabled={busy} onSelect={() => setActive(true)} data-person-action="activate">
              {label(t('activate'))}
            </MenuItem>
          )}
        </MenuContent>
      </Menu>
    </li>
  );
}

export default function TeamListPage() {
  const t = useTranslations('team');
  const { showSuccess, showError } = useToast();
  const { data: me } = useCurrentUser();
  const [search, setSearch] = useState('');
  const { data: people, error, isLoading } = useOrganizationUsers(search);
  const [busy, setBusy] = useState<ReadonlySet<string>>(new Set());
  const [adding, setAdding] = useState(false);
  const [deleting, setDeleting] = useState<OrganizationUser | null>(null);

  const run = async (id: string, change: () => Promise<unknown>, messages: Messages) => {
    setBusy((ids) => new Set(ids).add(id));
    try {
      await callApi(change);
      showSuccess(t(messages.success as 'role_updated_success'));
    } catch (failure) {
      console.error('[Team] change failed:', failure instanceof Error ? failure.message : failure);
      showError(t(messages.error as 'role_update_error'));
    } finally {
      await refreshUsers();
      setBusy((ids) => {
        const next = new Set(ids);
        next.delete(id);
        return next;
      });
    }
  };

  const deleteInvite = async (person: OrganizationUser) => {
    await run(person.id, () => apiClient.users.usersDestroy(person.id), { success: 'invite_deleted_success', error: 'invite_delete_error' });
    setDeleting(null);
  };

  let body;
  if (isLoading && !people) {
    body = (
      <p className="team-state" data-team-state="loading">
        <span className="inline-spinner" aria-hidden /> {t('loading')}
      </p>
    );
  } else if (error && !people) {
    body = (
      <p className="team-state" data-team-state="error">
        {t('error_loading', { error: errorText(error) })}
      </p>
    );
  } else if (!people || people.length === 0) {
    body = (
      <p className="team-state" data-team-state="empty">
        {search ? t('no_members_found_search') : t('no_members_found')}
      </p>
    );
  } else {
    body = (
      <ul className="team-list" data-team-state="list">
        {people.map((person) => (
          <MemberRow
            key={person.id}
            person={person}
            mine={String(person.id) === String(me?.id)}
            busy={busy.has(person.id)}
            onRun={(change, messages) => void run(person.id, change, messages)}
            onDelete={() => setDeleting(person)}
          />
        ))}
      </ul>
    );
  }

  return (
    <div className="team-page" data-team-page="">
      <header className="page-head team-head">
        <h1>{t('title')}</h1>
        <button type="button" className="btn btn-primary" onClick={() => setAdding(true)} data-add-team-member="">
          <UserPlus size={16} aria-hidden />
          {t('add_team_member')}
        </button>
      </header>
      <SearchField value={search} onValueChange={setSearch} placeholder={t('search_placeholder')} data-team-search="" />
      {body}
      <AddTeamMemberDialog open={adding} onOpenChange={setAdding} />
      <Dialog
        open={deleting !== null}
        onOpenChange={(open) => {
          if (!open && busy.size === 0) setDeleting(null);
        }}
        title={t('delete_invite_confirm_title')}
        description={deleting ? t('delete_invite_confirm_description', { name: personName(deleting) }) : ''}
        data-delete-invite=""
        actions={
          <>
            <button type="button" className="btn btn-ghost" disabled={busy.size > 0} onClick={() => setDeleting(null)}>
              {t('cancel')}
            </button>
            <button type="button" className="btn btn-danger" disabled={busy.size > 0} onClick={() => deleting && void deleteInvite(deleting)} data-delete-invite-confirm="">
              {t('delete_invite')}
            </button>
          </>
        }
      />
    </div>
  );
}
