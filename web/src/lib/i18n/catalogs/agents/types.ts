import type { Messages } from '../../types';

/** The agents texts of one locale's catalog: the agents section and the agents part of the settings. */
export interface AgentsMessages {
  agents: Messages['agents'];
  agents_settings: Messages['settings']['agents_settings'];
}
