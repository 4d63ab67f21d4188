/**
 * The roster of a teamspace with, when management is allowed, a search that adds active people of the
 * organization (from one typed character, at most eight, without the excluded user and the members) and
 * a role menu on each row except the viewer's own and the last administrator's.
 */
import { useState } from 'react';
import { ChevronDown, Trash2 } from '../icons';
import { Menu, MenuCheckItem, MenuContent, MenuItem, MenuSeparator, MenuTrigger } from '../menu/Menu';
import type { TeamspaceRole } from '../../lib/api/types';
import { useOrganizationUsers } from '../../lib/data';
import { initialOf, isLastAdmin, personName, searchCandidates, type EditableMember } from './teamspaceModel';

export interface MembersEditorTexts {
  label: string;
  hint?: string;
  searchPlaceholder: string;
  noResults: string;
  you: string;
  roleAdmin: string;
  roleMember: string;
  remove: string;
}

export function TeamspaceMembersEditor({
  members,
  onChange,
  canManage,
  viewerId,
  excludedUserId,
  implicitAdmins = 0,
  texts,
}: {
  members: readonly EditableMember[];
  onChange: (members: EditableMember[]) => void;
  canManage: boolean;
  viewerId: string | undefined;
  /** Left out of the search (the creator in the create dialog). */
  excludedUserId?: string;
  /** Administrators not in the roster (the creator in the create dialog). */
  implicitAdmins?: number;
  texts: MembersEditorTexts;
}) {
  const [search, setSearch] = useState('');
  const { data: users } = useOrganizationUsers('', { enabled: canManage });
  const excluded = new Set(members.map((m) => String(m.user_id)));
  if (excludedUserId) excluded.add(String(excludedUserId));
  const candidates = searchCandidates(users, search, excluded);
  const roleLabel = (role: TeamspaceRole) => (role === 'admin' ? texts.roleAdmin : texts.roleMember);

  const setRole = (id: string, role: TeamspaceRole) => onChange(members.map((m) => (m.user_id === id ? { ...m, role } : m)));
  const remove = (id: string) => onChange(members.filter((m) => m.user_id !== id));

  return (
    <div className="teamspace-members" data-members-editor={canManage ? 'manage' : 'read'}>
      <p className="teamspace-field-label">{texts.label}</p>
      {texts.hint && <p className="teamspace-field-hint">{texts.hint}</p>}
      {canManage && (
        <div className="teamspace-member-search">
          <input
            className="text-input"
            type="search"
            value={search}
            placeholder={texts.searchPlaceholder}
            aria-label={texts.searchPlaceholder}
            onChange={(event) => setSearch(event.target.value)}
            data-member-search=""
          />
          {search.trim() !== '' && (
            <ul className="teamspace-member-results" role="listbox" aria-label={texts.searchPlaceholder}>
              {candidates.length === 0 ? (
                <li className="teamspace-member-none" data-member-no-results="">
                  {texts.noResults}
                </li>
              ) : (
                candidates.map((user) => (
                  <li key={user.id}>
                    <button
                      type="button"
                      role="option"
                      aria-selected={false}
                      className="teamspace-member-result"
                      onClick={() => {
                        onChange([...members, { user_id: String(user.id), name: user.name, email: user.email, role: 'member' }]);
                        setSearch('');
                      }}
                      data-member-candidate={user.email}
                    >
                      <span className="person-avatar" aria-hidden>
                        {initialOf(personName(user))}
                      </span>
                      <span className="person-text">
                        <span className="person-name">{personName(user)}</span>
                        {user.name && <span className="person-email">{user.email}</span>}
                      </span>
                    </button>
                  </li>
                ))
              )}
            </ul>
          )}
        </div>
      )}
      <ul className="teamspace-roster">
        {members.map((member) => {
          const mine = String(member.user_id) === String(viewerId);
          const menu = canManage && !mine && !isLastAdmin(member, members, implicitAdmins);
          return (
            <li key={member.user_id} className="teamspace-roster-row" data-member={member.email}>
              <span className="person-avatar" aria-hidden>
                {initialOf(personName(member))}
              </span>
              <span className="person-text">
                <span className="person-name">
                  {personName(member)}
                  {mine && <span className="person-you"> ({texts.you})</span>}
                </span>
                {member.name && <span className="person-email">{member.email}</span>}
              </span>
              {menu ? (
                <Menu modal={false}>
                  <MenuTrigger asChild>
                    <button type="button" className="btn btn-ghost btn-sm teamspace-role-trigger" data-member-role={member.role}>
                      {roleLabel(member.role)}
                      <ChevronDown size={14} aria-hidden />
                    </button>
                  </MenuTrigger>
                  <MenuContent align="end">
                    {(['admin', 'member'] as const).map((role) => (
                      <MenuCheckItem key={role} checked={role === member.role} onSelect={() => setRole(member.user_id, role)} data-role-option={role}>
                        {roleLabel(role)}
                      </MenuCheckItem>
                    ))}
                    <MenuSeparator />
                    <MenuItem icon={<Trash2 size={14} aria-hidden />} destructive onSelect={() => remove(member.user_id)} data-member-remove="">
                      {texts.remove}
                    </MenuItem>
                  </MenuContent>
                </Menu>
              ) : (
                <span className="teamspace-role-text" data-member-role={member.role}>
                  {roleLabel(member.role)}
                </span>
              )}
            </li>
          );
        })}
      </ul>
    </div>
  );
}
