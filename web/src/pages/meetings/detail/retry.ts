import { ApiError } from '../../../lib/api';
import { RETRY_COUNT } from '../../../lib/data';

/** The usual retries, except for an answer that will not change: no access, or no such meeting. */
export const retryUnlessRefused = (failures: number, error: unknown) =>
  !(error instanceof ApiError && (error.status === 403 || error.status === 404)) && failures < RETRY_COUNT;
