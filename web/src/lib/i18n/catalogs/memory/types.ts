import type { Messages } from '../../types';

/** The memory sections of one locale's catalog. */
export type MemoryMessages = Pick<Messages, 'memory' | 'graph' | 'openLoops' | 'entityPages'>;
