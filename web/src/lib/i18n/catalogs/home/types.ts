import type { Messages } from '../../types';

/** The home page's own sections of one locale's catalog. */
export interface HomeMessages {
  upload: Messages['meeting']['upload'];
  brief: Messages['brief'];
  integrations_settings: Pick<Messages['settings']['integrations_settings'], 'calendar_settings'>;
}
