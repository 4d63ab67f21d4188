import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetClientStateForTests } from '../../../lib/api/client';
import type { Claim, EntityRelation } from '../../../lib/api/types';
import { installFakeApi, type FakeAnswer, type FakeRequest } from '../../../lib/testing/api';
import { render, resetDataForTests, until, type Rendered } from '../../../lib/testing/render';
import { groupRelations, orderClaims, stripNameHeading } from './entityModel';
import EntityPage from './index';

let view: Rendered | undefined;

beforeEach(() => {
  resetDataForTests();
  resetClientStateForTests();
  window.localStorage.clear();
  window.localStorage.setItem('pexalo_auth_token', 'tok');
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(async () => {
  await view?.unmount();
  view = undefined;
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const ref = (id: string, node_type = 'person') => ({ id, name: id.toUpperCase(), node_type });

describe('the profile', () => {
  it.each([
    ['a first-level heading with the name in another case goes, with the blank lines after it', '# grace HOLLOWAY\n\n\nHead of operations.', 'Head of operations.'],
    ['a lower heading with the name goes too', '## Grace Holloway  \nText', 'Text'],
    ['a first heading with another text stays', '# Background\n\nText', '# Background\n\nText'],
    ['a heading further down stays', 'Intro\n# Grace Holloway', 'Intro\n# Grace Holloway'],
    ['a heading of only the name\'s start stays', '# Grace\nText', '# Grace\nText'],
  ])('%s', (_name, profile, expected) => {
    expect(stripNameHeading(profile, 'Grace Holloway')).toBe(expected);
  });
});

describe('related entities and claims', () => {
  it('groups relations by type and direction in the order each group first appears', () => {
    const relations: EntityRelation[] = [
      { edge_type: 'works_on', direction: 'outgoing', other: ref('a', 'project') },
      { edge_type: 'works_at', direction: 'outgoing', other: ref('b', 'company') },
      { edge_type: 'works_on', direction: 'incoming', other: ref('c') },
      { edge_type: 'works_on', direction: 'outgoing', other: ref('d', 'project') },
    ];
    expect(groupRelations(relations).map((g) => [g.key, g.entities.map((e) => e.id)])).toEqual([
      ['works_on.outgoing', ['a', 'd']],
      ['works_at.outgoing', ['b']],
      ['works_on.incoming', ['c']],
    ]);
  });

  it('puts open, overdue and unconfirmed claims first, each part in the service order', () => {
    const claims = ['active', 'overdue', 'fulfilled', 'open', 'unconfirmed'].map((state, i) => ({ id: `${i}-${state}`, state }) as Claim);
    expect(orderClaims(claims).map((c) => c.id)).toEqual(['1-overdue', '3-open', '4-unconfirmed', '0-active', '2-fulfilled']);
  });
});

describe('the entity page', () => {
  const ENTITY = {
    id: 'e 1',
    name: 'Grace Holloway',
    node_type: 'person',
    last_touched: '2026-01-14T12:00:00Z',
    aliases: ['Grace', 'G.H.'],
    profile: '# GRACE HOLLOWAY\n\n## Role\nLeads [operations](https://example.com).',
    teamspace_profiles: [],
    additional_observations: [],
  };
  const meetingRow = (n: number) => ({ id: `em${n}`, meeting: { id: `m${n}`, title: `Sync ${n}`, created_at: '2026-01-10T10:00:00Z' }, observation: `Note ${n}` });

  function api(flags: Record<string, boolean>, extra: Record<string, FakeAnswer> = {}) {
    return installFakeApi({
      'GET /api/users/me/': { id: 'u1', email: 'a@example.com', name: 'A', organization_id: 'o1', feature_flags: flags },
      'GET /api/memory/nodes/e%201/': ENTITY,
      'GET /api/memory/nodes/e%201/related/': {
        results: [
          { edge_type: 'works_at', direction: 'outgoing', other: ref('n', 'company') },
          { edge_type: 'related_to', direction: 'incoming', other: ref('t', 'topic') },
        ],
        next: null,
      },
      'GET /api/memory/claims/': { results: [], next: null },
      'GET /api/memory/nodes/e%201/meetings/': (request: FakeRequest) =>
        request.query.get('cursor') === 'p2'
          ? { results: [meetingRow(21)], next: null }
          : { results: Array.from({ length: 20 }, (_, i) => meetingRow(i + 1)), next: 'http://api.test/api/memory/nodes/e%201/meetings/?cursor=p2&page_size=20' },
      ...extra,
    });
  }

  const mount = async (url: string) => {
    window.history.replaceState(null, '', url);
    view = await render(<EntityPage />);
  };
  const $ = (selector: string) => view!.container.querySelector(selector);
  const $$ = (selector: string) => [...view!.container.querySelectorAll(selector)];

  it.each([
    ['without an id', '/entities/detail', { entity_pages: true }],
    ['with an id that cannot be one', '/entities/detail?id=..', { entity_pages: true }],
    ['with entity pages off', '/entities/detail?id=e%201', { graph_view: true }],
  ])('is the not-found page %s', async (_name, url, flags) => {
    const fake = api(flags);
    await mount(url);
    await until(() => $('.not-found-page') !== null);
    expect(fake.paths().filter((p) => p.startsWith('/api/memory'))).toEqual([]);
  });

  it('shows the heading, the profile without the repeated name, the related groups and pages of meetings', async () => {
    const fake = api({ entity_pages: true });
    await mount('/entities/detail?id=e%201');
    await until(() => $$('[data-entity-meeting]').length === 20 && $('[data-related-group]') !== null);
    expect($('h1')!.textContent).toBe('Grace Holloway');
    expect($('[data-entity-type]')!.textContent).toBe('Person');
    expect($('[data-entity-aliases]')!.textContent).toBe('Also known as Grace, G.H.');
    const profile = $('[data-entity-profile]')!;
    expect(profile.querySelector('h1, h2')).toBeNull();
    expect(profile.querySelector('h3')!.textContent).toBe('Role');
    expect(profile.querySelector('a')).toBeNull();
    expect(profile.textContent).toContain('Leads operations.');
    expect($$('[data-related-group] dt').map((d) => d.textContent)).toEqual(['Works at', 'Mentioned with']);
    expect($('[data-entity-section="claims"]')).toBeNull();
    expect($('[data-entity-section="observations"]')).toBeNull();
    const claims = fake.requests.find((r) => r.path === '/api/memory/claims/')!;
    expect(Object.fromEntries(claims.query)).toEqual({ page_size: '100', referent_id: 'e 1', state: 'open,overdue,unconfirmed,active' });
    expect(fake.requests.find((r) => r.path.endsWith('/related/'))!.query.get('page_size')).toBe('100');

    const more = () => $('[data-load-more-meetings]') as HTMLButtonElement | null;
    await act(async () => more()!.click());
    await until(() => $$('[data-entity-meeting]').length === 21);
    expect(more()).toBeNull();
    expect(fake.requests.filter((r) => r.path.endsWith('/meetings/')).map((r) => r.query.get('cursor'))).toEqual([null, 'p2']);
  });

  it('offers a retry when the entity cannot be loaded', async () => {
    let answer: FakeAnswer = { status: 500, body: { detail: 'down' } };
    api({ entity_pages: true }, { 'GET /api/memory/nodes/e%201/': () => answer });
    await mount('/entities/detail?id=e%201');
    await until(() => $('[data-entity-state="error"]') !== null);
    answer = ENTITY;
    await act(async () => ($('[data-entity-state="error"] button') as HTMLButtonElement).click());
    await until(() => $('h1')?.textContent === 'Grace Holloway');
  });
});
