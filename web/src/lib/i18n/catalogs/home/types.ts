import type { Messages } from '../../types';

/** The home page's dialog sections of one locale's catalog. */
export interface HomeMessages {
  integrations_settings: Messages['settings']['integrations_settings'];
}
