// Accounts and integrations: registration, password reset, invitations, the user's and the
// organization's settings, the integration registry with connect and disconnect, the pages that outside
// services send the browser back to (OAuth codes), the CRM's properties and the arcade confirmation.
//
// An outside service's authorization is played by the stand-in itself: a connect answers an
// `authorization_url` that is already the product's callback page with a code and a state, so opening
// it completes the authorization as a real provider would after the user agreed.

import { randomBytes } from 'node:crypto';

export const MIN_PASSWORD_LENGTH = 8;
const LANGUAGES = ['english', 'danish', 'swedish', 'slovak', 'french', 'norwegian', 'turkish', 'german', 'dutch'];

// Each provider's callback page and the service path that takes its code.
const OAUTH = {
  google_calendar: { page: '/auth/callback/calendar/google', connect: '/api/calendar/connect/google/' },
  outlook_calendar: { page: '/auth/callback/calendar/outlook', connect: '/api/calendar/connect/outlook/' },
  slack: { page: '/auth/callback/slack', connect: '/api/slack-oauth/connect/' },
  hubspot: { page: '/auth/callback/crm/hubspot', connect: '/api/crm-oauth/connect/hubspot/' },
  salesforce: { page: '/auth/callback/crm/salesforce', connect: '/api/crm-oauth/connect/salesforce/' },
};

const DEFAULT_SETTINGS = {
  email_notifications_enabled: true,
  marketing_emails_enabled: false,
  pexalo_language: 'english',
  default_summary_structure: null,
};

const token = () => randomBytes(20).toString('hex');

export function createAccount({ HttpError, state, createUser, webOrigin }) {
  let own;
  const reset = () => {
    own = {
      settings: new Map(), // user id -> settings
      registry: [], // entries with their connect behaviour
      flows: new Map(), // OAuth state -> { key, user, source }
      resets: [], // { email, user_id, token, used }
      invites: new Map(), // token -> { email, used }
      crm: { config: { sync_objects: ['deal'], add_notes_to_prompt: false }, properties: [] },
      arcade: [], // confirmed flow ids
    };
  };
  reset();

  const json = (status, body) => ({ status, body });
  const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
  const requireObject = (body) => {
    if (!isObject(body)) throw new HttpError(400, 'the body must be a JSON object');
    return body;
  };
  const requireText = (body, key) => {
    const value = body?.[key];
    if (typeof value !== 'string' || value.trim() === '') throw new HttpError(400, `${key} is required`);
    return value;
  };
  const checkPassword = (password) => {
    if (password.length < MIN_PASSWORD_LENGTH) {
      throw new HttpError(400, `The password must have at least ${MIN_PASSWORD_LENGTH} characters.`);
    }
  };
  const settingsOf = (user) => {
    if (!own.settings.has(user.id)) own.settings.set(user.id, { ...DEFAULT_SETTINGS });
    return own.settings.get(user.id);
  };
  const ownOrganization = (user, id) => {
    if (id !== user.organization_id) throw new HttpError(404, 'Not found.');
  };

  // The registry entry as the pages read it, with the addresses of its two actions.
  function entryView(entry) {
    return {
      key: entry.key,
      name: entry.name,
      description: entry.description ?? null,
      status: entry.status,
      scope: entry.scope ?? 'personal',
      requires_admin: entry.requires_admin === true,
      has_settings: entry.has_settings === true,
      connect_url: entry.connect_url ?? `/api/integrations/connect/${entry.key}/`,
      disconnect_url: entry.disconnect_url ?? `/api/integrations/disconnect/${entry.key}/`,
    };
  }

  // A fixture's integrations ({key, name, status, description?, scope?, requires_admin?, has_settings?,
  // connect? "instant", connect_url?, disconnect_url?}), and optionally the CRM's properties.
  function loadIntegrations(integrations = [], crm) {
    own.registry = integrations.map((i) => ({ ...i }));
    if (crm) {
      if (isObject(crm.config)) own.crm.config = { ...own.crm.config, ...crm.config };
      if (Array.isArray(crm.properties)) own.crm.properties = crm.properties.map((p) => ({ ...p }));
    }
    return own.registry.length;
  }

  function findEntry(key) {
    const entry = own.registry.find((e) => e.key === key);
    if (!entry) throw new HttpError(404, 'Unknown integration.');
    return entry;
  }

  function mayChange(user, entry) {
    if (entry.requires_admin === true && !user.is_admin) {
      throw new HttpError(403, 'Only an administrator can change this integration.');
    }
  }

  // Takes an OAuth code back from a callback page: the state names the flow, the flow its integration.
  function takeCode(keys, body) {
    requireObject(body);
    requireText(body, 'code');
    const flow = own.flows.get(requireText(body, 'state'));
    if (!flow || !keys.includes(flow.key)) throw new HttpError(400, 'Invalid or expired authorization state.');
    own.flows.delete(body.state);
    const entry = own.registry.find((e) => e.key === flow.key);
    if (entry) entry.status = 'connected';
    return json(200, { source: flow.source });
  }

  const routes = [
    ['POST', '/api/auth/register/', ({ body }) => {
      requireObject(body);
      const password = requireText(body, 'password');
      checkPassword(password);
      const email = requireText(body, 'email');
      if (state().users.some((u) => u.email.toLowerCase() === email.toLowerCase())) {
        throw new HttpError(400, 'A user with this email already exists.');
      }
      const made = createUser({ email, password, name: requireText(body, 'name'), is_admin: true });
      state().organization.organization_name = requireText(body, 'organization_name');
      return json(201, { token: made.token });
    }, false],

    // Always answers the same, so that the answer does not tell which addresses have an account.
    ['POST', '/api/auth/password-reset/', ({ body }) => {
      const email = requireText(requireObject(body), 'email');
      const user = state().users.find((u) => u.email.toLowerCase() === email.toLowerCase());
      if (user) own.resets.push({ email: user.email, user_id: user.id, token: token(), used: false });
      return json(200, { detail: 'If an account exists for this address, a reset link has been sent.' });
    }, false],

    ['POST', '/api/auth/password-reset-confirm/', ({ body }) => {
      requireObject(body);
      const userId = requireText(body, 'user_id');
      const resetToken = requireText(body, 'token');
      const password = requireText(body, 'new_password');
      const entry = own.resets.find((r) => r.user_id === userId && r.token === resetToken && !r.used);
      if (!entry) throw new HttpError(400, 'This reset link is invalid or has expired.');
      checkPassword(password);
      entry.used = true;
      state().users.find((u) => u.id === userId).password = password;
      return json(200, { detail: 'Your password has been reset.' });
    }, false],

    ['POST', '/api/auth/accept-invite/', ({ body }) => {
      requireObject(body);
      const invite = own.invites.get(requireText(body, 'token'));
      if (!invite || invite.used) throw new HttpError(400, 'This invitation is invalid or has already been used.');
      const password = requireText(body, 'password');
      checkPassword(password);
      invite.used = true;
      const made = createUser({ email: invite.email, password, name: invite.email.split('@')[0], is_admin: false });
      return json(200, { token: made.token });
    }, false],

    ['PATCH', '/api/users/me/', ({ body, user }) => {
      const name = requireText(requireObject(body), 'name');
      user.name = name.trim();
      return json(200, { id: user.id, email: user.email, name: user.name });
    }, true],

    ['GET', '/api/users/me/settings/', ({ user }) => json(200, { ...settingsOf(user) }), true],

    ['PATCH', '/api/users/me/settings/', ({ body, user }) => {
      requireObject(body);
      const settings = settingsOf(user);
      for (const key of ['email_notifications_enabled', 'marketing_emails_enabled']) {
        if (body[key] === undefined) continue;
        if (typeof body[key] !== 'boolean') throw new HttpError(400, `${key} must be true or false`);
        settings[key] = body[key];
      }
      if (body.pexalo_language !== undefined) {
        if (!LANGUAGES.includes(body.pexalo_language)) throw new HttpError(400, 'Unknown pexalo_language.');
        settings.pexalo_language = body.pexalo_language;
      }
      if (body.default_summary_structure !== undefined) settings.default_summary_structure = body.default_summary_structure;
      return json(200, { ...settings });
    }, true],

    ['PATCH', '/api/organizations/:id/', ({ params, body, user }) => {
      ownOrganization(user, params.id);
      if (!user.is_admin) throw new HttpError(403, 'Only an administrator can change the organization.');
      state().organization.organization_name = requireText(requireObject(body), 'organization_name').trim();
      return json(200, { ...state().organization });
    }, true],

    ['PATCH', '/api/organizations/:id/settings/', ({ params, body, user }) => {
      ownOrganization(user, params.id);
      if (!user.is_admin) throw new HttpError(403, 'Only an administrator can change the organization.');
      requireObject(body);
      const settings = state().organizationSettings;
      if (body.vocabulary !== undefined) {
        if (!Array.isArray(body.vocabulary) || body.vocabulary.some((w) => typeof w !== 'string' || w.length > 255)) {
          throw new HttpError(400, 'vocabulary must be a list of words of at most 255 characters');
        }
        settings.vocabulary = [...body.vocabulary];
      }
      if (body.default_language !== undefined) {
        if (!LANGUAGES.includes(body.default_language)) throw new HttpError(400, 'Unknown default_language.');
        settings.default_language = body.default_language;
      }
      if (body.ai_prompt !== undefined) settings.ai_prompt = String(body.ai_prompt);
      if (body.default_summary_structure !== undefined) settings.default_summary_structure = body.default_summary_structure;
      return json(200, { ...settings });
    }, true],

    ['GET', '/api/integration-registry/', () => json(200, own.registry.map(entryView)), true],

    // An "instant" integration connects at once; any other answers the address of its authorization.
    ['POST', '/api/integrations/connect/:provider/', ({ params, body, user }) => {
      const entry = findEntry(params.provider);
      mayChange(user, entry);
      if (entry.connect === 'instant') {
        entry.status = 'connected';
        return json(200, { is_authorized: true });
      }
      const oauth = OAUTH[entry.key];
      if (!oauth) throw new HttpError(400, 'This integration cannot be connected here.');
      const flowState = token();
      const source = ['desktop', 'web', 'mobile'].includes(body?.source) ? body.source : 'web';
      own.flows.set(flowState, { key: entry.key, user, source });
      const code = token();
      return json(200, {
        authorization_url: `${webOrigin()}${oauth.page}?code=${code}&state=${flowState}`,
      });
    }, true],

    ['POST', '/api/integrations/disconnect/:provider/', ({ params, user }) => {
      const entry = findEntry(params.provider);
      mayChange(user, entry);
      entry.status = 'available';
      return json(200, { status: entry.status });
    }, true],

    ['POST', '/api/calendar/connect/google/', ({ body }) => takeCode(['google_calendar'], body), false],
    ['POST', '/api/calendar/connect/outlook/', ({ body }) => takeCode(['outlook_calendar'], body), false],
    ['POST', '/api/slack-oauth/connect/', ({ body }) => takeCode(['slack'], body), true],
    ['POST', '/api/crm-oauth/connect/hubspot/', ({ body }) => takeCode(['hubspot'], body), true],
    ['POST', '/api/crm-oauth/connect/salesforce/', ({ body }) => takeCode(['salesforce'], body), true],

    ['GET', '/api/crm-properties/config/', () => json(200, { ...own.crm.config, sync_objects: [...own.crm.config.sync_objects] }), true],

    ['PATCH', '/api/crm-properties/config/', ({ body }) => {
      requireObject(body);
      if (body.sync_objects !== undefined) {
        if (!Array.isArray(body.sync_objects) || body.sync_objects.some((o) => !['deal', 'contact'].includes(o))) {
          throw new HttpError(400, 'sync_objects must list "deal" and "contact" only');
        }
        own.crm.config.sync_objects = [...new Set(body.sync_objects)];
      }
      if (body.add_notes_to_prompt !== undefined) {
        if (typeof body.add_notes_to_prompt !== 'boolean') throw new HttpError(400, 'add_notes_to_prompt must be true or false');
        own.crm.config.add_notes_to_prompt = body.add_notes_to_prompt;
      }
      return json(200, { ...own.crm.config });
    }, true],

    ['GET', '/api/crm-properties/', () => json(200, own.crm.properties.map((p) => ({ ...p }))), true],

    ['PATCH', '/api/crm-properties/:id/', ({ params, body }) => {
      const property = own.crm.properties.find((p) => p.id === params.id);
      if (!property) throw new HttpError(404, 'Not found.');
      if (!['active', 'inactive'].includes(body?.status)) throw new HttpError(400, 'status must be "active" or "inactive"');
      property.status = body.status;
      return json(200, { ...property });
    }, true],

    ['POST', '/api/integrations/arcade-verify-confirm/', ({ body }) => {
      const flowId = requireText(requireObject(body), 'flow_id');
      own.arcade.push(flowId);
      return json(200, { status: 'confirmed' });
    }, true],
  ];

  return {
    routes,
    reset,
    loadIntegrations,
    // Control: an invitation for `email`; answers its token.
    invite(body) {
      const email = requireText(requireObject(body), 'email');
      const inviteToken = token();
      own.invites.set(inviteToken, { email, used: false });
      return { token: inviteToken, email };
    },
    // Control: the reset links sent so far, oldest first.
    passwordResets: () => own.resets.map(({ email, user_id, token: t, used }) => ({ email, user_id, token: t, used })),
    // Control: the arcade flows confirmed so far.
    arcadeConfirmations: () => [...own.arcade],
  };
}
