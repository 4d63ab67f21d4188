import type { MessageTree } from '../../types';
import type accountEn from './en';

/** The account texts of one locale's catalog: the same tree as the English ones. */
export type AccountMessages = MessageTree<typeof accountEn>;
