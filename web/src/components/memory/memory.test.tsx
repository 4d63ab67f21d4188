import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetClientStateForTests } from '../../lib/api/client';
import { installFakeApi } from '../../lib/testing/api';
import { render, resetDataForTests, until, type Rendered } from '../../lib/testing/render';
import { ClaimStateBadge } from './ClaimStateBadge';
import { EntityLink } from './EntityLink';
import { profileSnippet } from './profileSnippet';

let view: Rendered | undefined;

beforeEach(() => {
  resetDataForTests();
  resetClientStateForTests();
  window.localStorage.clear();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(async () => {
  await view?.unmount();
  view = undefined;
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('profile snippet', () => {
  it.each([
    ['headings and blank lines go, list markers and links are stripped', '# Ada\n\n- Works at [Acme](https://acme.example)\n1. Likes *maths*', 'Works at Acme Likes maths'],
    ['emphasis characters and runs of white space', '__bold__   `code`\t~~gone~~', 'bold code gone'],
    ['nothing', null, ''],
  ])('%s', (_name, input, expected) => {
    expect(profileSnippet(input)).toBe(expected);
  });

  it('cuts at 160 characters, without the trailing blank, and adds "…"', () => {
    const text = `${'a'.repeat(159)} bcd`;
    expect(profileSnippet(text)).toBe(`${'a'.repeat(159)}…`);
    expect(profileSnippet('x'.repeat(160))).toBe('x'.repeat(160));
  });
});

describe('ClaimStateBadge', () => {
  it.each([
    ['open', 'badge-blue', 'Open'],
    ['overdue', 'badge-red', 'Overdue'],
    ['unconfirmed', 'badge-amber', 'Unconfirmed'],
    ['fulfilled', 'badge-green', 'Done'],
    ['active', 'badge-green', 'Active'],
    ['archived', 'badge-grey', 'archived'],
    ['constructor', 'badge-grey', 'constructor'],
  ])('%s', async (state, tone, text) => {
    view = await render(<ClaimStateBadge state={state} />, { data: false });
    const badge = view.container.querySelector('[data-claim-state]')!;
    expect(badge.className).toContain(tone);
    expect(badge.textContent).toBe(text);
  });
});

describe('EntityLink', () => {
  const ENTITY = { id: 'n 1', name: 'Acme' };

  function apiWith(flags: Record<string, boolean>) {
    window.localStorage.setItem('pexalo_auth_token', 'tok');
    return installFakeApi({
      'GET /api/users/me/': { id: 'u1', email: 'a@example.com', name: 'A', organization_id: 'o', feature_flags: flags },
      'GET /api/memory/nodes/n%201/': {
        id: 'n 1',
        name: 'Acme Corporation',
        node_type: 'company',
        profile: '# Acme\nA *client* since 2021.',
        last_touched: '2026-01-12T12:00:00Z',
      },
    });
  }

  it('is plain text while entity pages are off', async () => {
    const fake = apiWith({ entity_pages: false });
    view = await render(<EntityLink entity={ENTITY} />);
    await until(() => fake.count('/api/users/me/') === 1);
    expect(view.container.innerHTML).toBe('<span>Acme</span>');
  });

  it('links to the entity page and loads the card only once it opens on focus, 300 ms later', async () => {
    const fake = apiWith({ entity_pages: true });
    view = await render(<EntityLink entity={ENTITY}>the client</EntityLink>);
    await until(() => view!.container.querySelector('a[data-entity-link]') !== null);
    const link = view.container.querySelector('a')!;
    expect(link.getAttribute('href')).toBe('/entities/detail?id=n%201');
    expect(link.textContent).toBe('the client');
    expect(fake.count('/api/memory/nodes/n%201/')).toBe(0);

    const opened = performance.now();
    await act(async () => link.focus());
    await until(() => document.querySelector('[data-entity-card]') !== null);
    expect(performance.now() - opened).toBeGreaterThanOrEqual(290);
    const card = document.querySelector('[data-entity-card]')!;
    expect([...card.children].map((c) => c.textContent)).toEqual(['Acme Corporation', 'Company', 'A client since 2021.', 'Last mentioned 3 days ago']);
    expect(card.getAttribute('href')).toBe('/entities/detail?id=n%201');

    await act(async () => {
      document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    });
    await until(() => document.querySelector('[data-entity-card]') === null);
    expect(fake.count('/api/memory/nodes/n%201/')).toBe(1);
  });
});
