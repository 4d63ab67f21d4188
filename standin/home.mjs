// What the home page reads besides the meetings: the calendar (connection, events, bot actions and
// the auto-join setting), pre-meeting briefs and bot invitations (with a summary template that
// `templateExists`). Loaded from a fixture's `calendar` and `briefs`; a user has no calendar until then.

import { randomUUID } from 'node:crypto';

const clone = (value) => structuredClone(value);

export function createHome({ HttpError, webOrigin, now, templateExists }) {
  let state;
  const reset = () => {
    state = {
      calendarUsers: new Set(), // user ids with a connected calendar
      events: [], // calendar events, in start order
      autoJoin: new Map(), // user id -> boolean
      briefs: new Map(), // event id -> brief
      invitations: [], // { id, meeting_url, summary_template_id }
      notified: [], // event ids
    };
  };
  reset();

  const json = (status, body) => ({ status, body });

  // Loads a fixture's home parts for `user`: `calendar` {connected, events (a `starts_in_minutes` gives
  // the start from now), auto_join_enabled},
  // `briefs` {event id: brief}. Answers the counts.
  function load(user, fixture) {
    const calendar = fixture.calendar ?? {};
    if (calendar.connected) state.calendarUsers.add(user.id);
    if (calendar.auto_join_enabled !== undefined) state.autoJoin.set(user.id, Boolean(calendar.auto_join_enabled));
    for (const { starts_in_minutes: startsIn, ...event } of calendar.events ?? []) {
      const start = startsIn === undefined ? {} : { start_time: new Date(now() + Number(startsIn) * 60_000).toISOString() };
      state.events.push({ bot_id: null, user_scheduled: false, has_transcription: false, ...clone(event), ...start });
    }
    for (const [id, brief] of Object.entries(fixture.briefs ?? {})) state.briefs.set(id, clone(brief));
    return { events: state.events.length, briefs: state.briefs.size };
  }

  const hasCalendar = (user) => state.calendarUsers.has(user.id);

  function event(body) {
    const id = body?.calendar_event_id;
    if (typeof id !== 'string' || id === '') throw new HttpError(400, 'calendar_event_id is required');
    const found = state.events.find((e) => e.id === id);
    if (!found) throw new HttpError(404, 'Not found.');
    return found;
  }

  function oauthRequest(provider) {
    return ({ body }) => {
      const source = body?.source;
      if (source !== 'desktop' && source !== 'web') throw new HttpError(400, 'source must be "desktop" or "web"');
      return json(200, { authorization_url: `${webOrigin()}/oauth/${provider}/authorize?source=${source}` });
    };
  }

  const routes = [
    ['GET', '/api/calendar/events/', ({ user }) => json(200, { events: hasCalendar(user) ? clone(state.events) : [] }), true],
    ['GET', '/api/calendar/settings/', ({ user }) => json(200, { auto_join_enabled: state.autoJoin.get(user.id) ?? false }), true],
    ['PATCH', '/api/calendar/settings/', ({ body, user }) => {
      if (body === null || typeof body !== 'object' || typeof body.auto_join_enabled !== 'boolean') {
        throw new HttpError(400, 'auto_join_enabled must be true or false');
      }
      state.autoJoin.set(user.id, body.auto_join_enabled);
      return json(200, { auto_join_enabled: body.auto_join_enabled });
    }, true],
    ['POST', '/api/calendar/schedule-bot/', ({ body }) => {
      const found = event(body);
      if (!found.meeting_url) throw new HttpError(400, 'The event has no meeting link.');
      found.user_scheduled = true;
      found.bot_id = found.bot_id ?? `bot-${randomUUID()}`;
      return json(200, { bot_id: found.bot_id });
    }, true],
    ['POST', '/api/calendar/cancel-bot/', ({ body }) => {
      const found = event(body);
      if (!found.bot_id) throw new HttpError(400, 'No bot is scheduled for this event.');
      found.user_scheduled = false;
      found.bot_id = null;
      return json(200, { cancelled: true });
    }, true],
    ['POST', '/api/calendar/notify-attendees/', ({ body }) => {
      state.notified.push(event(body).id);
      return json(200, { notified: true });
    }, true],
    ['POST', '/api/calendar/oauth-request/google/', oauthRequest('google'), true],
    ['POST', '/api/calendar/oauth-request/outlook/', oauthRequest('outlook'), true],
    ['GET', '/api/memory/brief/', ({ query }) => {
      const id = query.get('event');
      if (!id) throw new HttpError(400, 'event is required');
      const found = state.events.find((e) => e.id === id);
      const brief = state.briefs.get(id);
      if (brief) return json(200, clone(brief));
      if (!found) throw new HttpError(404, 'Not found.');
      return json(200, { event: { title: found.title, start_time: found.start_time }, last_conversation: null, attendees: [], related_claims: [] });
    }, true],
    ['POST', '/api/meetings/invite-bot/', ({ body }) => {
      const url = typeof body?.meeting_url === 'string' ? body.meeting_url.trim() : '';
      if (!/^https?:\/\/\S+$/i.test(url)) throw new HttpError(400, 'Enter a valid meeting link.');
      const templateId = body.summary_template_id;
      if (templateId !== undefined && templateId !== null && !templateExists(templateId)) {
        throw new HttpError(400, 'Unknown summary template.');
      }
      const invitation = { id: randomUUID(), meeting_url: url, summary_template_id: templateId ?? null };
      state.invitations.push(invitation);
      return json(201, clone(invitation));
    }, true],
  ];

  return { routes, reset, load, hasCalendar, invitations: () => clone(state.invitations) };
}
