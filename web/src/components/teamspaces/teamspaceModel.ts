/**
 * The rules behind the teamspace dialogs: who may be added, who is the last administrator, which
 * confirmation leaving asks for, and the requests a manage save sends, in the order it sends them.
 */
import type { OrganizationUser, TeamspaceMember, TeamspaceRole } from '../../lib/api/types';

/** How many people the members search offers at most. */
export const MEMBER_SEARCH_LIMIT = 8;

/** An editable member row (the roster of the create and manage dialogs). */
export type EditableMember = Pick<TeamspaceMember, 'user_id' | 'name' | 'email' | 'role'>;

/**
 * The active users whose e-mail or name holds `text` (ignoring case), without `excluded` ids, at most
 * eight; nothing until one character is typed.
 */
export function searchCandidates(users: readonly OrganizationUser[] | undefined, text: string, excluded: ReadonlySet<string>): OrganizationUser[] {
  const needle = text.trim().toLocaleLowerCase();
  if (!needle) return [];
  return (users ?? [])
    .filter((u) => u.is_active && !u.is_invite_pending && !excluded.has(String(u.id)))
    .filter((u) => u.email.toLocaleLowerCase().includes(needle) || (u.name ?? '').toLocaleLowerCase().includes(needle))
    .slice(0, MEMBER_SEARCH_LIMIT);
}

/**
 * Whether `member` is the last administrator: an administrator while the administrators (plus the
 * creator, who counts as one in the create dialog) number exactly one.
 */
export function isLastAdmin(member: EditableMember, members: readonly EditableMember[], implicitAdmins = 0): boolean {
  if (member.role !== 'admin') return false;
  return members.filter((m) => m.role === 'admin').length + implicitAdmins === 1;
}

export type LeaveCase = 'sole_member' | 'last_admin' | 'confirm' | 'not_member';

/** Which confirmation leaving shows the viewer `userId`. */
export function leaveCase(members: readonly EditableMember[], userId: string | undefined): LeaveCase {
  const me = members.find((m) => String(m.user_id) === String(userId));
  if (!me) return 'not_member';
  if (me.role === 'admin' && members.filter((m) => m.role === 'admin').length === 1) {
    return members.length === 1 ? 'sole_member' : 'last_admin';
  }
  return 'confirm';
}

export type SaveStep =
  | { kind: 'identity'; name: string; icon: string }
  | { kind: 'add'; userId: string; role: TeamspaceRole }
  | { kind: 'promote'; userId: string }
  | { kind: 'demote'; userId: string }
  | { kind: 'remove'; userId: string };

/**
 * The requests that turn `before` into `after`, in the order they are sent: the name and icon (when
 * changed), each added member, each promotion, each demotion, each removal.
 */
export function manageSteps(
  before: { name: string; icon: string; members: readonly EditableMember[] },
  after: { name: string; icon: string; members: readonly EditableMember[] },
): SaveStep[] {
  const steps: SaveStep[] = [];
  const name = after.name.trim();
  if (name !== before.name || after.icon !== before.icon) steps.push({ kind: 'identity', name, icon: after.icon });
  const old = new Map(before.members.map((m) => [String(m.user_id), m]));
  const now = new Map(after.members.map((m) => [String(m.user_id), m]));
  for (const [id, m] of now) if (!old.has(id)) steps.push({ kind: 'add', userId: id, role: m.role });
  for (const [id, m] of now) if (old.get(id)?.role === 'member' && m.role === 'admin') steps.push({ kind: 'promote', userId: id });
  for (const [id, m] of now) if (old.get(id)?.role === 'admin' && m.role === 'member') steps.push({ kind: 'demote', userId: id });
  for (const id of old.keys()) if (!now.has(id)) steps.push({ kind: 'remove', userId: id });
  return steps;
}

/** The shown name of a person: the name, else the e-mail. */
export const personName = (p: { name?: string | null; email: string }) => (p.name && p.name.trim()) || p.email;

/** The initial of an avatar. */
export const initialOf = (text: string) => text.trim().charAt(0).toLocaleUpperCase() || '?';
