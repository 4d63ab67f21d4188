import type { Messages } from '../../types';

/** The texts of the share dialog and the label chooser of one locale's catalog. */
export interface SharingMessages {
  share: Messages['meeting']['detail']['share'];
  labels: Messages['meeting']['detail']['labels'];
}
