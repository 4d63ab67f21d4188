import type { Messages } from '../../types';

/** The summary template pages' part of the templates section, for one locale. */
export type TemplatesMessages = Omit<Messages['templates'], 'no_template'>;
