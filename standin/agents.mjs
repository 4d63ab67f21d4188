// Agents: instructions the service runs on the user's meetings, with their scope and per-user
// preferences. Other users' agents come from a
// fixture (`agents` with an `owner` {name, email}); agents without an owner belong to the fixture's user.

import { randomUUID } from 'node:crypto';

const SCOPES = ['personal', 'org_wide', 'org_editable'];
const TEXT_FIELDS = ['name', 'trigger_instruction', 'action_instruction'];

export function createAgents({ HttpError, loadIntegrations }) {
  let state;
  const reset = () => {
    state = { agents: [], preferences: new Map() };
  };
  reset();

  const json = (status, body) => ({ status, body });
  const prefKey = (user, agent) => `${user.id}\n${agent.id}`;

  function visible(user, agent) {
    return agent.owner.id === user.id || agent.scope !== 'personal';
  }

  function find(user, id) {
    const agent = state.agents.find((a) => a.id === id);
    if (!agent || !visible(user, agent)) throw new HttpError(404, 'Not found.');
    return agent;
  }

  const mayEdit = (user, agent) => agent.owner.id === user.id || agent.scope === 'org_editable';

  // Preferences the user never set are left out of the answer (the pages count them as on).
  function view(user, agent) {
    const prefs = state.preferences.get(prefKey(user, agent)) ?? {};
    return {
      id: agent.id,
      name: agent.name,
      trigger_instruction: agent.trigger_instruction,
      action_instruction: agent.action_instruction,
      scope: agent.scope,
      auto_approve: agent.auto_approve,
      owner: { id: agent.owner.id, name: agent.owner.name, email: agent.owner.email },
      ...(prefs.is_enabled === undefined ? {} : { user_is_enabled: prefs.is_enabled }),
      ...(prefs.notify_on_completion === undefined ? {} : { user_notify_on_completion: prefs.notify_on_completion }),
    };
  }

  function readFields(body, { partial }) {
    const fields = {};
    for (const key of TEXT_FIELDS) {
      if (body?.[key] === undefined && partial) continue;
      const value = body?.[key];
      if (typeof value !== 'string' || value.trim() === '') throw new HttpError(400, `${key} is required`);
      fields[key] = value;
    }
    if (body?.scope !== undefined || !partial) {
      const scope = body?.scope ?? 'personal';
      if (!SCOPES.includes(scope)) throw new HttpError(400, `scope must be one of ${SCOPES.join(', ')}`);
      fields.scope = scope;
    }
    return fields;
  }

  function add(owner, fields, extra = {}) {
    const agent = { id: extra.id ?? randomUUID(), owner, auto_approve: false, ...fields };
    state.agents.push(agent);
    return agent;
  }

  function setPreferences(user, agent, body) {
    const prefs = { ...(state.preferences.get(prefKey(user, agent)) ?? {}) };
    let changed = false;
    for (const key of ['is_enabled', 'notify_on_completion']) {
      if (body?.[key] === undefined) continue;
      if (typeof body[key] !== 'boolean') throw new HttpError(400, `${key} must be true or false`);
      prefs[key] = body[key];
      changed = true;
    }
    if (!changed) throw new HttpError(400, 'is_enabled or notify_on_completion is required');
    state.preferences.set(prefKey(user, agent), prefs);
  }

  // A fixture's `agents` ({id?, name, trigger_instruction, action_instruction, scope, owner?,
  // user_is_enabled?, user_notify_on_completion?}) for `user`, and its `integrations` (the registry).
  function load(user, { agents = [], integrations } = {}) {
    const others = new Map();
    for (const entry of agents) {
      let owner = user;
      if (entry.owner) {
        const email = String(entry.owner.email);
        if (!others.has(email)) others.set(email, { id: randomUUID(), name: entry.owner.name ?? null, email });
        owner = others.get(email);
      }
      const fields = {
        name: String(entry.name),
        trigger_instruction: String(entry.trigger_instruction ?? ''),
        action_instruction: String(entry.action_instruction ?? ''),
        scope: SCOPES.includes(entry.scope) ? entry.scope : 'personal',
      };
      const agent = add(owner, fields, { id: entry.id });
      const prefs = {};
      if (entry.user_is_enabled !== undefined) prefs.is_enabled = entry.user_is_enabled;
      if (entry.user_notify_on_completion !== undefined) prefs.notify_on_completion = entry.user_notify_on_completion;
      if (Object.keys(prefs).length) setPreferences(user, agent, prefs);
    }
    const registered = integrations ? loadIntegrations(integrations) : 0;
    return { agents: state.agents.length, integrations: registered };
  }

  const routes = [
    ['GET', '/api/agents/', ({ user }) => json(200, state.agents.filter((a) => visible(user, a)).map((a) => view(user, a)))],

    ['POST', '/api/agents/', ({ user, body }) => {
      const agent = add(user, readFields(body, { partial: false }), {});
      agent.auto_approve = body?.auto_approve === true;
      return json(201, view(user, agent));
    }],

    ['GET', '/api/agents/:id/', ({ user, params }) => json(200, view(user, find(user, params.id)))],

    ['PATCH', '/api/agents/:id/', ({ user, params, body }) => {
      const agent = find(user, params.id);
      if (!mayEdit(user, agent)) throw new HttpError(403, 'You do not have permission to edit this agent.');
      const fields = readFields(body, { partial: true });
      if (fields.scope !== undefined && fields.scope !== agent.scope && agent.owner.id !== user.id) {
        throw new HttpError(403, 'Only the owner can change the scope.');
      }
      Object.assign(agent, fields);
      return json(200, view(user, agent));
    }],

    ['DELETE', '/api/agents/:id/', ({ user, params }) => {
      const agent = find(user, params.id);
      if (!mayEdit(user, agent)) throw new HttpError(403, 'You do not have permission to delete this agent.');
      state.agents = state.agents.filter((a) => a !== agent);
      return json(204, undefined);
    }],

    ['PATCH', '/api/agents/:id/preferences/', ({ user, params, body }) => {
      const agent = find(user, params.id);
      setPreferences(user, agent, body);
      return json(200, view(user, agent));
    }],

  ].map(([method, pattern, handler]) => [method, pattern, handler, true]);

  // An agent the user sees, by id or by name (fixtures name them).
  function lookup(user, ref) {
    return state.agents.find((a) => visible(user, a) && (a.id === ref || a.name === ref)) ?? null;
  }

  return { routes, load, reset, lookup };
}
