/**
 * What the frame offers: the sidebar entries and the account menu entries for a user's flags, and which
 * entry is current on a path. Pure, so the tables can be tested without drawing anything.
 */
import type { CurrentUser } from '../../lib/api/types';
import { featureFlag } from '../../lib/data/user';
import { normalizePath } from '../routeTable';

export type SidebarEntryKey = 'home' | 'ask_pexalo' | 'memory' | 'templates' | 'agents';

export interface SidebarEntry {
  key: SidebarEntryKey;
  href: string;
  /** "exact": current on this path only; "prefix": on every path that starts with it. */
  match: 'exact' | 'prefix';
}

type FlagSource = Pick<CurrentUser, 'feature_flags'> | undefined | null;

export function sidebarEntries(user: FlagSource): SidebarEntry[] {
  const graph = featureFlag(user, 'graph_view');
  const openLoops = featureFlag(user, 'open_loops');
  const entries: SidebarEntry[] = [
    { key: 'home', href: '/', match: 'exact' },
    { key: 'ask_pexalo', href: '/ask-pexalo', match: 'prefix' },
  ];
  if (graph || openLoops) entries.push({ key: 'memory', href: '/memory', match: 'prefix' });
  if (!graph) entries.push({ key: 'templates', href: '/templates', match: 'prefix' });
  entries.push({ key: 'agents', href: '/agents', match: 'prefix' });
  return entries;
}

export function isCurrentEntry(entry: SidebarEntry, pathname: string): boolean {
  const path = normalizePath(pathname);
  return entry.match === 'exact' ? path === entry.href : path.startsWith(entry.href);
}

export type AccountMenuItem =
  | { kind: 'link'; key: 'settings' | 'team' | 'templates'; href: string }
  | { kind: 'external'; key: 'privacy_policy' | 'terms_of_service' | 'share_feedback' }
  | { kind: 'sign_out'; key: 'sign_out' }
  | { kind: 'divider' };

export function accountMenuItems(user: (FlagSource & Pick<CurrentUser, 'is_admin'>) | undefined | null): AccountMenuItem[] {
  const items: AccountMenuItem[] = [{ kind: 'link', key: 'settings', href: '/settings' }];
  if (user?.is_admin === true) items.push({ kind: 'link', key: 'team', href: '/team' });
  // With the graph on, the sidebar has no templates entry, so the menu carries it.
  if (featureFlag(user, 'graph_view')) items.push({ kind: 'link', key: 'templates', href: '/templates' });
  items.push(
    { kind: 'divider' },
    { kind: 'external', key: 'privacy_policy' },
    { kind: 'external', key: 'terms_of_service' },
    { kind: 'external', key: 'share_feedback' },
    { kind: 'divider' },
    { kind: 'sign_out', key: 'sign_out' },
  );
  return items;
}

/** The ask panel is restricted exactly when its flag is false; an absent flag (or flag object) is not. */
export function askPanelRestricted(user: FlagSource): boolean {
  return user?.feature_flags?.ask_pexalo_panel === false;
}
