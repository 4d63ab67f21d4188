// The organization's people and its teamspaces: the users list with invitations (add, resend, role,
// activation, delete of a pending invitation) and teamspaces with their members and roles.
//
// Every user of the stand-in belongs to its one organization. An invitation is a pending user that
// cannot sign in; it is inactive until accepted. Changing people needs an administrator of the
// organization; changing a teamspace needs an administrator of that teamspace, except that every member
// may leave. A teamspace always keeps one administrator while it has members.

import { randomUUID } from 'node:crypto';

const ROLES = ['admin', 'member'];

export function createTeams({ HttpError, state, lastUser }) {
  let own;
  const reset = () => {
    own = {
      invitations: [], // pending users { id, name, email, is_admin, resent }
      members: new Map(), // teamspace id -> [{ user_id, role }] in joining order
    };
  };
  reset();

  const json = (status, body) => ({ status, body });
  const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
  const requireObject = (body) => {
    if (!isObject(body)) throw new HttpError(400, 'the body must be a JSON object');
    return body;
  };
  const requireAdmin = (user) => {
    if (!user.is_admin) throw new HttpError(403, 'You do not have permission to perform this action.');
  };
  const requireRole = (role) => {
    if (!ROLES.includes(role)) throw new HttpError(400, 'role must be "admin" or "member"');
    return role;
  };

  // ---- people -----------------------------------------------------------------------------------

  const userView = (u) => ({
    id: u.id,
    name: u.name,
    email: u.email,
    is_admin: Boolean(u.is_admin),
    is_active: u.is_active !== false,
    is_invite_pending: false,
  });
  const invitationView = (i) => ({ id: i.id, name: i.name, email: i.email, is_admin: i.is_admin, is_active: false, is_invite_pending: true });
  const emailTaken = (email) =>
    state().users.some((u) => u.email.toLowerCase() === email.toLowerCase()) ||
    own.invitations.some((i) => i.email.toLowerCase() === email.toLowerCase());

  // Users first (creation order), then invitations whose address has no account yet.
  function people() {
    const users = state().users.map(userView);
    const pending = own.invitations.filter((i) => !state().users.some((u) => u.email.toLowerCase() === i.email.toLowerCase()));
    return [...users, ...pending.map(invitationView)];
  }

  function invite({ name, email, is_admin }) {
    if (typeof email !== 'string' || !/^[^@\s]+@[^@\s]+\.[^@\s]+$/.test(email.trim())) throw new HttpError(400, 'Enter a valid email address.');
    if (name !== undefined && typeof name !== 'string') throw new HttpError(400, 'name must be a string');
    if (emailTaken(email.trim())) throw new HttpError(400, 'A user with this email already exists.');
    const invitation = { id: randomUUID(), name: (name ?? '').trim(), email: email.trim(), is_admin: is_admin === true, resent: 0 };
    own.invitations.push(invitation);
    return invitation;
  }

  const findUser = (id) => state().users.find((u) => u.id === id);
  const findInvitation = (id) => own.invitations.find((i) => i.id === id);

  // ---- teamspaces ---------------------------------------------------------------------------------

  const membersOf = (teamspace) => {
    if (!own.members.has(teamspace.id)) own.members.set(teamspace.id, []);
    return own.members.get(teamspace.id);
  };
  const membershipOf = (teamspace, user) => membersOf(teamspace).find((m) => m.user_id === user.id);
  const teamspaceView = (t, role) => ({ id: t.id, name: t.name, icon: t.icon, role });

  // A teamspace made by the control API or a fixture: its `members` [{email, role}] join it, and so
  // does `viewer` (by default the most recent user, when there is one) with `role`.
  function addTeamspace({ name, icon = 'user-group', role = 'admin', members = [] } = {}, viewer = lastUser()) {
    if (typeof name !== 'string' || name === '') throw new HttpError(400, 'name is required');
    const teamspace = { id: randomUUID(), name, icon: String(icon), role: role === 'member' ? 'member' : 'admin' };
    state().teamspaces.push(teamspace);
    const list = membersOf(teamspace);
    for (const m of Array.isArray(members) ? members : []) {
      const user = state().users.find((u) => u.email.toLowerCase() === String(m?.email).toLowerCase());
      if (!user) throw new HttpError(400, `no user with the email ${m?.email}`);
      list.push({ user_id: user.id, role: m.role === 'admin' ? 'admin' : 'member' });
    }
    if (viewer && !list.some((m) => m.user_id === viewer.id)) list.unshift({ user_id: viewer.id, role: teamspace.role });
    return teamspaceView(teamspace, teamspace.role);
  }

  // The teamspace `id` for a member of it: 404 for an unknown id, 403 for someone outside it.
  function visibleTeamspace(user, id) {
    const teamspace = state().teamspaces.find((t) => t.id === id);
    if (!teamspace) throw new HttpError(404, 'Not found.');
    const membership = membershipOf(teamspace, user);
    if (!membership) throw new HttpError(403, 'You are not a member of this teamspace.');
    return { teamspace, membership };
  }
  function administeredTeamspace(user, id) {
    const found = visibleTeamspace(user, id);
    if (found.membership.role !== 'admin') throw new HttpError(403, 'Only teamspace administrators can do this.');
    return found;
  }

  function memberView(m) {
    const user = findUser(m.user_id);
    return { user_id: m.user_id, name: user?.name || null, email: user?.email ?? '', role: m.role };
  }

  // An active user of the organization who may join.
  function joinableUser(id) {
    const user = typeof id === 'string' ? findUser(id) : undefined;
    if (!user || user.is_active === false) throw new HttpError(400, 'Unknown or inactive user.');
    return user;
  }

  const adminCount = (list) => list.filter((m) => m.role === 'admin').length;

  const routes = [
    ['GET', '/api/users/', ({ query }) => {
      const search = (query.get('search') ?? '').toLowerCase();
      return json(200, people().filter((p) => !search || p.email.toLowerCase().includes(search) || (p.name ?? '').toLowerCase().includes(search)));
    }, true],
    ['POST', '/api/users/', ({ body, user }) => {
      requireAdmin(user);
      return json(201, invitationView(invite(requireObject(body))));
    }, true],
    ['PATCH', '/api/users/:id/', ({ params, body, user }) => {
      requireAdmin(user);
      requireObject(body);
      const target = findUser(params.id) ?? findInvitation(params.id);
      if (!target) throw new HttpError(404, 'Not found.');
      if (body.is_admin !== undefined) {
        if (typeof body.is_admin !== 'boolean') throw new HttpError(400, 'is_admin must be true or false');
        target.is_admin = body.is_admin;
      }
      if (body.is_active !== undefined) {
        if (typeof body.is_active !== 'boolean') throw new HttpError(400, 'is_active must be true or false');
        if (findInvitation(params.id)) throw new HttpError(400, 'An invitation cannot be activated.');
        if (target === user) throw new HttpError(400, 'You cannot deactivate yourself.');
        target.is_active = body.is_active;
      }
      return json(200, findUser(params.id) ? userView(target) : invitationView(target));
    }, true],
    ['POST', '/api/users/:id/resend-invite/', ({ params, user }) => {
      requireAdmin(user);
      const invitation = findInvitation(params.id);
      if (!invitation) throw new HttpError(400, 'This user has no pending invitation.');
      invitation.resent += 1;
      return json(200, { detail: 'Invitation sent.' });
    }, true],
    ['DELETE', '/api/users/:id/', ({ params, user }) => {
      // "/api/users/me/" is the signed-in user's own record, which cannot be deleted.
      if (params.id === 'me') throw new HttpError(405, 'Method "DELETE" not allowed.');
      requireAdmin(user);
      const index = own.invitations.findIndex((i) => i.id === params.id);
      if (index < 0) throw new HttpError(findUser(params.id) ? 400 : 404, findUser(params.id) ? 'Only invitations can be deleted.' : 'Not found.');
      own.invitations.splice(index, 1);
      return json(204, undefined);
    }, true],

    ['GET', '/api/teamspaces/', ({ user }) => json(200, state().teamspaces
      .map((t) => [t, membershipOf(t, user)])
      .filter(([, m]) => m)
      .map(([t, m]) => teamspaceView(t, m.role))), true],
    ['POST', '/api/teamspaces/', ({ body, user }) => {
      requireObject(body);
      const name = typeof body.name === 'string' ? body.name.trim() : '';
      if (!name) throw new HttpError(400, 'name is required');
      const members = body.members ?? [];
      if (!Array.isArray(members)) throw new HttpError(400, 'members must be a list');
      const list = [{ user_id: user.id, role: 'admin' }];
      for (const m of members) {
        const joining = joinableUser(m?.user_id);
        if (list.some((x) => x.user_id === joining.id)) throw new HttpError(400, 'A member is listed twice.');
        list.push({ user_id: joining.id, role: requireRole(m.role) });
      }
      const teamspace = { id: randomUUID(), name, icon: typeof body.icon === 'string' && body.icon ? body.icon : 'user-group', role: 'admin' };
      state().teamspaces.push(teamspace);
      own.members.set(teamspace.id, list);
      return json(201, teamspaceView(teamspace, 'admin'));
    }, true],
    ['GET', '/api/teamspaces/:id/', ({ params, user }) => {
      const { teamspace, membership } = visibleTeamspace(user, params.id);
      return json(200, teamspaceView(teamspace, membership.role));
    }, true],
    ['PATCH', '/api/teamspaces/:id/', ({ params, body, user }) => {
      requireObject(body);
      const { teamspace } = administeredTeamspace(user, params.id);
      if (body.name !== undefined) {
        if (typeof body.name !== 'string' || !body.name.trim()) throw new HttpError(400, 'name is required');
        teamspace.name = body.name.trim();
      }
      if (body.icon !== undefined) {
        if (typeof body.icon !== 'string' || !body.icon) throw new HttpError(400, 'icon must be a text');
        teamspace.icon = body.icon;
      }
      return json(200, teamspaceView(teamspace, 'admin'));
    }, true],
    ['DELETE', '/api/teamspaces/:id/', ({ params, user }) => {
      const { teamspace } = administeredTeamspace(user, params.id);
      state().teamspaces.splice(state().teamspaces.indexOf(teamspace), 1);
      own.members.delete(teamspace.id);
      return json(204, undefined);
    }, true],
    ['GET', '/api/teamspaces/:id/members/', ({ params, user }) => {
      const { teamspace } = visibleTeamspace(user, params.id);
      return json(200, membersOf(teamspace).map(memberView));
    }, true],
    ['POST', '/api/teamspaces/:id/members/', ({ params, body, user }) => {
      requireObject(body);
      const { teamspace } = administeredTeamspace(user, params.id);
      const joining = joinableUser(body.user_id);
      const role = requireRole(body.role ?? 'member');
      const list = membersOf(teamspace);
      if (list.some((m) => m.user_id === joining.id)) throw new HttpError(400, 'This user is already a member.');
      const member = { user_id: joining.id, role };
      list.push(member);
      return json(201, memberView(member));
    }, true],
    ['PATCH', '/api/teamspaces/:id/members/:user_id/', ({ params, body, user }) => {
      requireObject(body);
      const { teamspace } = administeredTeamspace(user, params.id);
      const list = membersOf(teamspace);
      const member = list.find((m) => m.user_id === params.user_id);
      if (!member) throw new HttpError(404, 'Not found.');
      const role = requireRole(body.role);
      if (member.role === 'admin' && role === 'member' && adminCount(list) === 1) {
        throw new HttpError(400, 'A teamspace needs at least one administrator.');
      }
      member.role = role;
      return json(200, memberView(member));
    }, true],
    // An administrator removes anyone; every member may remove themselves (leave).
    ['DELETE', '/api/teamspaces/:id/members/:user_id/', ({ params, user }) => {
      const { teamspace, membership } = visibleTeamspace(user, params.id);
      if (params.user_id !== user.id && membership.role !== 'admin') {
        throw new HttpError(403, 'Only teamspace administrators can do this.');
      }
      const list = membersOf(teamspace);
      const index = list.findIndex((m) => m.user_id === params.user_id);
      if (index < 0) throw new HttpError(404, 'Not found.');
      if (list[index].role === 'admin' && adminCount(list) === 1 && list.length > 1) {
        throw new HttpError(400, 'A teamspace needs at least one administrator.');
      }
      list.splice(index, 1);
      return json(204, undefined);
    }, true],
  ];

  // A fixture's `people`: users of the organization besides the fixture's user ({name, email, is_admin,
  // is_active}) and invitations ({name, email, is_admin, pending: true}). Answers the count.
  function loadPeople(list, createUser) {
    for (const p of list ?? []) {
      if (p.pending) {
        invite({ name: p.name, email: p.email, is_admin: p.is_admin === true });
      } else {
        const made = createUser({ name: p.name, email: p.email, is_admin: p.is_admin === true });
        if (p.is_active === false) findUser(made.user.id).is_active = false;
      }
    }
    return (list ?? []).length;
  }

  return {
    routes,
    reset,
    addTeamspace,
    loadPeople,
    visibleTeamspace,
    invitations: () => own.invitations.map((i) => ({ ...invitationView(i), resent: i.resent })),
  };
}
