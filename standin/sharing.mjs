// Who a meeting is shared with and the organization's labels: the share record of a meeting (general
// access, teamspace, people with view or edit rights, e-mail notices to new people), the meeting's
// calendar attendees, the labels (create, rename, recolour, delete) and which labels a meeting carries.
//
// A fixture's top-level `labels` [{name, color}] are created first; a meeting of a fixture (or of
// /__control/meeting) may name `labels` (names, made neutral grey when unknown), `calendar_attendees`
// [{email, name}] and `shared_with` [{email, access_level}].

const ACCESS_LEVELS = ['view', 'edit'];
const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
const COLOR = /^#[0-9a-fA-F]{6}$/;
const NEUTRAL = '#6b7280';

export function createSharing({ HttpError, state, findTeamspace, generalAccesses }) {
  let own;
  const reset = () => {
    own = {
      labels: [], // {id, name, color}, in creation order
      labelSeq: 0,
      notices: [], // {meeting_id, email, by}: e-mails sent to people newly given access
    };
  };
  reset();

  const json = (status, body) => ({ status, body });
  const same = (a, b) => String(a).toLowerCase() === String(b).toLowerCase();
  const orgUser = (email) => state().users.find((u) => same(u.email, email));

  function findLabel(id) {
    const label = own.labels.find((l) => String(l.id) === String(id));
    if (!label) throw new HttpError(404, 'Not found.');
    return label;
  }

  function labelName(body, except = null) {
    const name = typeof body?.name === 'string' ? body.name.trim() : '';
    if (name === '' || name.length > 100) throw new HttpError(400, 'name must be 1 to 100 characters');
    if (own.labels.some((l) => l !== except && same(l.name, name))) throw new HttpError(400, 'A label with this name exists.');
    return name;
  }

  function labelColor(body) {
    if (typeof body?.color !== 'string' || !COLOR.test(body.color)) throw new HttpError(400, 'color must be "#" and six hexadecimal digits');
    return body.color;
  }

  function createLabel(name, color) {
    const label = { id: ++own.labelSeq, name, color };
    own.labels.push(label);
    return label;
  }

  const labelByName = (name) => own.labels.find((l) => same(l.name, name)) ?? createLabel(String(name), NEUTRAL);

  // ---- what other modules read ----------------------------------------------------------------

  const labelsOf = (meeting) =>
    (meeting.labelIds ?? []).map((id) => own.labels.find((l) => l.id === id)).filter(Boolean).map((l) => ({ ...l }));

  // Whether a meeting carries any of the labels asked for (no labels asked: every meeting).
  const hasAnyLabel = (meeting, ids) => ids.length === 0 || ids.some((id) => (meeting.labelIds ?? []).some((mine) => String(mine) === String(id)));

  function setLabels(meeting, ids) {
    if (!Array.isArray(ids)) throw new HttpError(400, 'labels must be a list');
    meeting.labelIds = [...new Set(ids.map((id) => findLabel(id).id))];
  }

  const recipient = (meeting, user) => (meeting.sharedWith ?? []).find((r) => same(r.email, user.email));

  // People the meeting is shared with may open it.
  const isRecipient = (meeting, user) => Boolean(recipient(meeting, user));

  // A fixture's or control request's extra fields of a new meeting.
  function adopt(meeting, fields = {}) {
    meeting.labelIds = (fields.labels ?? []).map((name) => labelByName(name).id);
    meeting.calendarAttendees = (fields.calendar_attendees ?? []).map(({ email, name = null }) => ({ email: String(email), name }));
    meeting.sharedWith = (fields.shared_with ?? []).map(({ email, access_level = 'view' }) => recipientRecord(email, access_level));
    return meeting;
  }

  function load(fixture) {
    for (const { name, color = NEUTRAL } of fixture.labels ?? []) if (!own.labels.some((l) => same(l.name, name))) createLabel(name, color);
    return { labels: own.labels.length };
  }

  // ---- share records --------------------------------------------------------------------------

  function recipientRecord(email, accessLevel) {
    const user = orgUser(email);
    return { email: user ? user.email : String(email), name: user ? user.name : null, is_external: !user, access_level: accessLevel };
  }

  function shareView(meeting) {
    return {
      general_access: meeting.general_access ?? 'restricted',
      teamspace: findTeamspace(meeting.shared_teamspace_id) ?? null,
      shared_with: (meeting.sharedWith ?? []).map((r) => ({ ...r, ...recipientRecord(r.email, r.access_level) })),
    };
  }

  function mayOpen(meeting, user) {
    return meeting.owner === user || isRecipient(meeting, user) || (meeting.general_access === 'organization_edit' && meeting.owner.organization_id === user.organization_id);
  }

  // The owner; a recipient with "edit"; anyone of the owner's organization when it may edit; an
  // administrator when the organization gives administrators access to every meeting.
  function mayEdit(meeting, user) {
    if (meeting.owner === user) return true;
    if (recipient(meeting, user)?.access_level === 'edit') return true;
    const sameOrg = meeting.owner.organization_id === user.organization_id;
    if (sameOrg && meeting.general_access === 'organization_edit') return true;
    return sameOrg && user.is_admin && state().organizationSettings.admins_auto_access_meetings === true;
  }

  function sharedWithOf(body) {
    if (!Array.isArray(body.shared_with)) throw new HttpError(400, 'shared_with must be a list');
    const seen = new Map();
    for (const entry of body.shared_with) {
      const email = typeof entry?.email === 'string' ? entry.email.trim() : '';
      if (!EMAIL.test(email)) throw new HttpError(400, 'Enter a valid email address.');
      const level = entry.access_level ?? 'view';
      if (!ACCESS_LEVELS.includes(level)) throw new HttpError(400, 'access_level must be "view" or "edit"');
      seen.set(email.toLowerCase(), recipientRecord(email, level));
    }
    return [...seen.values()];
  }

  function patchShare(meeting, user, body) {
    if (body === null || typeof body !== 'object' || Array.isArray(body)) throw new HttpError(400, 'the body must be a JSON object');
    if (!mayEdit(meeting, user)) throw new HttpError(403, 'You do not have permission to perform this action.');
    const owner = meeting.owner === user;
    if (!owner && (body.general_access !== undefined || body.teamspace_id !== undefined)) {
      throw new HttpError(403, 'Only the owner can change who has general access.');
    }
    if (body.general_access !== undefined && !generalAccesses.includes(body.general_access)) throw new HttpError(400, 'Invalid general_access.');
    if (body.teamspace_id !== undefined && body.teamspace_id !== null && !findTeamspace(body.teamspace_id)) throw new HttpError(400, 'Unknown teamspace.');
    const sharedWith = body.shared_with === undefined ? null : sharedWithOf(body);
    if (body.general_access !== undefined) meeting.general_access = body.general_access;
    if (body.teamspace_id !== undefined) meeting.shared_teamspace_id = body.teamspace_id;
    if (sharedWith) {
      const before = meeting.sharedWith ?? [];
      if (body.notify === true) {
        for (const r of sharedWith) {
          if (!before.some((b) => same(b.email, r.email))) own.notices.push({ meeting_id: meeting.id, email: r.email, by: user.email });
        }
      }
      meeting.sharedWith = sharedWith;
    }
    return shareView(meeting);
  }

  function routes({ findMeeting }) {
    const openable = (user, id) => {
      const meeting = findMeeting(id);
      if (!mayOpen(meeting, user)) throw new HttpError(403, 'You do not have permission to perform this action.');
      return meeting;
    };
    return [
      ['GET', '/api/meetings/:id/share/', ({ params, user }) => json(200, shareView(openable(user, params.id))), true],
      ['PATCH', '/api/meetings/:id/share/', ({ params, body, user }) => json(200, patchShare(openable(user, params.id), user, body)), true],
      ['GET', '/api/meetings/:id/calendar-attendees/', ({ params, user }) => json(200, (openable(user, params.id).calendarAttendees ?? []).map((a) => ({ ...a }))), true],
      ['GET', '/api/labels/', () => json(200, own.labels.map((l) => ({ ...l }))), true],
      ['POST', '/api/labels/', ({ body }) => json(201, { ...createLabel(labelName(body), labelColor(body)) }), true],
      ['PATCH', '/api/labels/:id/', ({ params, body }) => {
        const label = findLabel(params.id);
        const name = body?.name === undefined ? label.name : labelName(body, label);
        const color = body?.color === undefined ? label.color : labelColor(body);
        Object.assign(label, { name, color });
        return json(200, { ...label });
      }, true],
      ['DELETE', '/api/labels/:id/', ({ params }) => {
        const label = findLabel(params.id);
        own.labels = own.labels.filter((l) => l !== label);
        for (const meeting of state().meetings.values()) meeting.labelIds = (meeting.labelIds ?? []).filter((id) => id !== label.id);
        return json(204, undefined);
      }, true],
    ];
  }

  return { routes, reset, load, adopt, labelsOf, hasAnyLabel, setLabels, isRecipient, notices: () => own.notices.map((n) => ({ ...n })) };
}
