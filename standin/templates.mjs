// Summary templates: a name, a context text, ordered sections and a visibility. A user sees their own
// templates, the organization's templates that are not private, and the built-in ones (no owner).
// The owner changes everything; anyone may change the content of an "org_editable" template; only the
// owner changes the visibility or deletes. Built-in templates are read-only.

import { randomUUID } from 'node:crypto';

const VISIBILITIES = ['private', 'org_wide', 'org_editable'];
const clone = (value) => structuredClone(value);

export function createTemplates({ HttpError, now, findUser }) {
  let templates;
  const reset = () => {
    templates = [];
  };
  reset();

  const json = (status, body) => ({ status, body });
  const stamp = () => new Date(now()).toISOString();

  function view(t) {
    const owner = t.ownerId ? findUser(t.ownerId) : null;
    return {
      id: t.id,
      name: t.name,
      template: t.template,
      visibility: t.visibility,
      owner: owner ? { id: owner.id, name: owner.name } : t.ownerName !== undefined ? { id: null, name: t.ownerName } : null,
      created_at: t.created_at,
      updated_at: t.updated_at,
      sections: clone(t.sections).sort((a, b) => a.order - b.order),
    };
  }

  const visible = (user, t) => t.ownerId === user.id || !t.ownerId || t.visibility !== 'private';

  function find(user, id) {
    const found = templates.find((t) => t.id === id);
    if (!found || !visible(user, found)) throw new HttpError(404, 'Not found.');
    return found;
  }

  const text = (body, key, { required = true } = {}) => {
    const value = body[key];
    if (typeof value !== 'string' || (required && !value.trim())) throw new HttpError(400, `${key} is required`);
    return value;
  };

  // The sections of a request: each {title, description, order} with non-blank texts and distinct
  // orders from 0 up; `existing` are the template's stored sections, whose ids a PATCH may keep.
  function sectionsOf(list, existing = []) {
    if (!Array.isArray(list)) throw new HttpError(400, 'sections must be a list');
    const orders = new Set();
    return list.map((s) => {
      if (s === null || typeof s !== 'object') throw new HttpError(400, 'each section must be an object');
      const title = text(s, 'title');
      const description = text(s, 'description');
      if (!Number.isInteger(s.order) || s.order < 0 || orders.has(s.order)) throw new HttpError(400, 'section orders must be distinct numbers from 0');
      orders.add(s.order);
      if (s.id !== undefined && !existing.some((e) => e.id === s.id)) throw new HttpError(400, 'Unknown section.');
      return { id: s.id ?? randomUUID(), title: title.trim(), description: description.trim(), order: s.order };
    });
  }

  function visibilityOf(value) {
    if (!VISIBILITIES.includes(value)) throw new HttpError(400, 'visibility must be "private", "org_wide" or "org_editable"');
    return value;
  }

  const routes = [
    ['GET', '/api/summary-templates/', ({ query, user }) => {
      const search = (query.get('search') ?? '').toLowerCase();
      return json(200, templates.filter((t) => visible(user, t) && (!search || t.name.toLowerCase().includes(search))).map(view));
    }, true],
    ['POST', '/api/summary-templates/', ({ body, user }) => {
      if (body === null || typeof body !== 'object' || Array.isArray(body)) throw new HttpError(400, 'the body must be a JSON object');
      const made = {
        id: randomUUID(),
        name: text(body, 'name').trim(),
        template: text(body, 'template').trim(),
        visibility: visibilityOf(body.visibility ?? 'private'),
        ownerId: user.id,
        created_at: stamp(),
        updated_at: stamp(),
        sections: sectionsOf(body.sections ?? []),
      };
      templates.push(made);
      return json(201, view(made));
    }, true],
    ['GET', '/api/summary-templates/:id/', ({ params, user }) => json(200, view(find(user, params.id))), true],
    ['PATCH', '/api/summary-templates/:id/', ({ params, body, user }) => {
      const found = find(user, params.id);
      if (body === null || typeof body !== 'object' || Array.isArray(body)) throw new HttpError(400, 'the body must be a JSON object');
      const owner = found.ownerId === user.id;
      if (!owner && !(found.ownerId && found.visibility === 'org_editable')) throw new HttpError(403, 'You do not have permission to perform this action.');
      if (body.visibility !== undefined && body.visibility !== found.visibility && !owner) {
        throw new HttpError(403, 'Only the owner can change the visibility.');
      }
      const next = { ...found };
      if (body.name !== undefined) next.name = text(body, 'name').trim();
      if (body.template !== undefined) next.template = text(body, 'template').trim();
      if (body.visibility !== undefined) next.visibility = visibilityOf(body.visibility);
      if (body.sections !== undefined) next.sections = sectionsOf(body.sections, found.sections);
      next.updated_at = stamp();
      Object.assign(found, next);
      return json(200, view(found));
    }, true],
    ['DELETE', '/api/summary-templates/:id/', ({ params, user }) => {
      const found = find(user, params.id);
      if (found.ownerId !== user.id) throw new HttpError(403, 'Only the owner can delete a template.');
      templates.splice(templates.indexOf(found), 1);
      return json(204, undefined);
    }, true],
  ];

  // A fixture's `summary_templates` for `user`: [{id?, name, template?, visibility?, sections?,
  // owner?}] where `owner` is "me" (the fixture's user), another user's e-mail, or absent for a
  // built-in template (`owner_name` then gives the owner's name, else the template has no owner).
  function load(user, list, findByEmail) {
    for (const t of list ?? []) {
      const ownerId = t.owner === 'me' ? user.id : t.owner ? findByEmail(t.owner)?.id : undefined;
      if (t.owner && !ownerId) throw new HttpError(400, `no user with the email ${t.owner}`);
      const at = new Date(now() - Number(t.minutes_ago ?? 0) * 60_000).toISOString();
      templates.push({
        id: t.id ?? randomUUID(),
        name: String(t.name),
        template: String(t.template ?? ''),
        visibility: VISIBILITIES.includes(t.visibility) ? t.visibility : 'org_wide',
        ownerId,
        ...(t.owner_name !== undefined ? { ownerName: t.owner_name } : {}),
        created_at: at,
        updated_at: at,
        sections: (t.sections ?? []).map((s, i) => ({ id: s.id ?? randomUUID(), title: s.title, description: s.description, order: s.order ?? i })),
      });
    }
    return templates.length;
  }

  return { routes, reset, load, exists: (id) => templates.some((t) => t.id === id) };
}
