import type { MessageTree } from '../../types';
import type meetingEn from './en';
import type { memoryDiffEn, templatesEn } from './en';

/** The meeting page's texts of one locale. */
export interface MeetingCatalog {
  meeting: MessageTree<typeof meetingEn>;
  memoryDiff: MessageTree<typeof memoryDiffEn>;
  templates: MessageTree<typeof templatesEn>;
}
