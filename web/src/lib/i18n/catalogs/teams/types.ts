import type { Messages } from '../../types';

/** The team page's section and the teamspace dialogs' parts of the teamspaces section, for one locale. */
export interface TeamsMessages {
  team: Messages['team'];
  teamspaces: Omit<Messages['teamspaces'], 'nav' | 'icons'>;
}
