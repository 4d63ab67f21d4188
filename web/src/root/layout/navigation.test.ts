import { describe, expect, it } from 'vitest';
import type { FeatureFlags } from '../../lib/api/types';
import { accountMenuItems, askPanelRestricted, isCurrentEntry, sidebarEntries } from './navigation';

const user = (feature_flags?: FeatureFlags | null, is_admin = false) => ({ feature_flags, is_admin });

describe('sidebar and account menu by feature flags', () => {
  it.each([
    ['no flag object', null, false, ['home', 'ask_pexalo', 'templates', 'agents'], ['settings']],
    ['both off', { graph_view: false, open_loops: false }, false, ['home', 'ask_pexalo', 'templates', 'agents'], ['settings']],
    ['open loops only', { open_loops: true }, false, ['home', 'ask_pexalo', 'memory', 'templates', 'agents'], ['settings']],
    ['graph only', { graph_view: true }, false, ['home', 'ask_pexalo', 'memory', 'agents'], ['settings', 'templates']],
    ['graph and open loops, administrator', { graph_view: true, open_loops: true }, true, ['home', 'ask_pexalo', 'memory', 'agents'], ['settings', 'team', 'templates']],
    ['administrator without flags', {}, true, ['home', 'ask_pexalo', 'templates', 'agents'], ['settings', 'team']],
  ] as const)('%s', (_name, flags, admin, sidebar, links) => {
    expect(sidebarEntries(user(flags, admin)).map((e) => e.key)).toEqual(sidebar);
    const items = accountMenuItems(user(flags, admin));
    expect(items.filter((i) => i.kind === 'link').map((i) => (i as { key: string }).key)).toEqual(links);
    expect(items.slice(-6).map((i) => ('key' in i ? i.key : '—'))).toEqual([
      '—',
      'privacy_policy',
      'terms_of_service',
      'share_feedback',
      '—',
      'sign_out',
    ]);
  });

  it('marks home current on "/" only and the others on every path below them', () => {
    const entries = sidebarEntries(user({ open_loops: true }));
    const current = (path: string) => entries.filter((e) => isCurrentEntry(e, path)).map((e) => e.key);
    expect(current('/')).toEqual(['home']);
    expect(current('/ask-pexalo/')).toEqual(['ask_pexalo']);
    expect(current('/agents/detail')).toEqual(['agents']);
    expect(current('/memory')).toEqual(['memory']);
    expect(current('/settings')).toEqual([]);
  });

  it.each([
    ['flag false', { ask_pexalo_panel: false }, true],
    ['flag true', { ask_pexalo_panel: true }, false],
    ['flag absent', { graph_view: true }, false],
    ['no flag object', undefined, false],
  ] as const)('ask panel restriction: %s', (_name, flags, restricted) => {
    expect(askPanelRestricted(user(flags))).toBe(restricted);
  });
});
