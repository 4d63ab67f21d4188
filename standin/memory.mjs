// The organization's memory: entities with their profiles, the relations between them (edges), the
// meetings each appears in, and the claims taken from meetings, with the state transitions the pages
// make. Loaded from a fixture's `memory` object; empty until then.

import { pageOf } from './paging.mjs';

const CLAIM_STATES = ['open', 'overdue', 'unconfirmed', 'fulfilled', 'active'];
const TRANSITION_STATES = ['open', 'fulfilled'];

const clone = (value) => structuredClone(value);

export function createMemory({ HttpError, findTeamspace }) {
  let state;
  const reset = () => {
    state = { nodes: new Map(), edges: [], claims: [], nodeMeetings: new Map(), truncated: false };
  };
  reset();

  const json = (status, body) => ({ status, body });

  // Loads `memory` of a fixture: nodes, edges, claims, node_meetings ({node id: [entity meeting]}) and
  // truncated. Answers the counts.
  function load(memory) {
    for (const node of memory.nodes ?? []) state.nodes.set(String(node.id), clone(node));
    state.edges.push(...clone(memory.edges ?? []));
    state.claims.push(...clone(memory.claims ?? []));
    for (const [id, rows] of Object.entries(memory.node_meetings ?? {})) state.nodeMeetings.set(id, clone(rows));
    if (memory.truncated !== undefined) state.truncated = Boolean(memory.truncated);
    return { nodes: state.nodes.size, edges: state.edges.length, claims: state.claims.length };
  }

  function node(id) {
    const found = state.nodes.get(id);
    if (!found) throw new HttpError(404, 'Not found.');
    return found;
  }

  const ref = (n) => ({ id: n.id, name: n.name, node_type: n.node_type });

  function inTeamspace(n, teamspaceId) {
    const teamspace = findTeamspace(teamspaceId);
    return (n.teamspace_profiles ?? []).some(
      (p) => String(p.teamspace?.id) === teamspaceId || (teamspace && p.teamspace?.name === teamspace.name),
    );
  }

  function claimView(claim) {
    return {
      id: claim.id,
      proposition: claim.proposition,
      claim_type: claim.claim_type,
      state: claim.state,
      created_at: claim.created_at,
      due_at: claim.due_at ?? null,
      source_meeting: claim.source_meeting ?? null,
      referent_nodes: (claim.referent_nodes ?? []).map((r) => (state.nodes.has(String(r.id)) ? ref(state.nodes.get(String(r.id))) : r)),
      state_changed_manually: Boolean(claim.state_changed_manually),
    };
  }

  const routes = [
    ['GET', '/api/memory/graph/', ({ query }) => {
      const teamspace = query.get('teamspace');
      const nodes = [...state.nodes.values()].filter((n) => !teamspace || inTeamspace(n, teamspace));
      const ids = new Set(nodes.map((n) => String(n.id)));
      const edges = state.edges.filter((e) => ids.has(String(e.source)) && ids.has(String(e.target)));
      return json(200, { nodes: nodes.map(ref), edges: clone(edges), truncated: state.truncated });
    }],

    ['GET', '/api/memory/claims/', ({ query, baseUrl }) => {
      const type = query.get('claim_type');
      const states = (query.get('state') ?? '').split(',').filter(Boolean);
      const referent = query.get('referent_id');
      const search = (query.get('search') ?? '').toLowerCase();
      const unknown = states.find((s) => !CLAIM_STATES.includes(s));
      if (unknown) throw new HttpError(400, `Unknown state ${unknown}`);
      const rows = state.claims
        .filter((c) => !type || c.claim_type === type)
        .filter((c) => states.length === 0 || states.includes(c.state))
        .filter((c) => !referent || (c.referent_nodes ?? []).some((r) => String(r.id) === referent))
        .filter((c) => !search || c.proposition.toLowerCase().includes(search));
      const page = pageOf(rows, { query, baseUrl, path: '/api/memory/claims/', HttpError });
      return json(200, { results: page.results.map(claimView), next: page.next });
    }],

    ['PATCH', '/api/memory/claims/:id/transition/', ({ params, body }) => {
      const claim = state.claims.find((c) => String(c.id) === params.id);
      if (!claim) throw new HttpError(404, 'Not found.');
      if (!TRANSITION_STATES.includes(body?.state)) throw new HttpError(400, 'state must be "open" or "fulfilled"');
      claim.state = body.state;
      claim.state_changed_manually = true;
      return json(200, claimView(claim));
    }],

    ['GET', '/api/memory/nodes/:id/', ({ params }) => json(200, clone(node(params.id)))],

    ['GET', '/api/memory/nodes/:id/related/', ({ params, query, baseUrl }) => {
      const id = String(node(params.id).id);
      const rows = [];
      for (const edge of state.edges) {
        const outgoing = String(edge.source) === id;
        if (!outgoing && String(edge.target) !== id) continue;
        const other = state.nodes.get(String(outgoing ? edge.target : edge.source));
        if (other) rows.push({ edge_type: edge.edge_type, direction: outgoing ? 'outgoing' : 'incoming', other: ref(other) });
      }
      return json(200, pageOf(rows, { query, baseUrl, path: `/api/memory/nodes/${encodeURIComponent(id)}/related/`, HttpError }));
    }],

    ['GET', '/api/memory/nodes/:id/meetings/', ({ params, query, baseUrl }) => {
      const id = String(node(params.id).id);
      const rows = clone(state.nodeMeetings.get(id) ?? []);
      return json(200, pageOf(rows, { query, baseUrl, path: `/api/memory/nodes/${encodeURIComponent(id)}/meetings/`, HttpError }));
    }],
  ].map(([method, pattern, handler]) => [method, pattern, handler, true]);

  return { routes, load, reset };
}
