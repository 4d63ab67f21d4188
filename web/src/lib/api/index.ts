/**
 * The pages' client of the service's HTTP API: `apiClient` with its operation groups, the request core,
 * the error types, the client state (base address and token) and the identifier helpers.
 */
import { configure, reconfigure } from './client';
import { groups } from './operations';

export const apiClient = {
  ...groups,
  configure,
  reconfigure,
};

export { CancelablePromise, type OnCancel } from './cancelable';
export {
  clearApiBaseUrlCache,
  configure,
  reconfigure,
  resetApiConfiguration,
  resolveApiBaseUrl,
  resolveAuthToken,
  setCachedAuthToken,
} from './client';
export {
  BUILD_ENVIRONMENT,
  ENVIRONMENT_KEYS,
  INTEGRATION_CONNECTED_STORAGE_KEY,
  MARKETING_PAGES,
  URL_SCHEME,
  environmentAddresses,
  getMarketingUrl,
  productionApiUrl,
  productionWebAppUrl,
  supportAddresses,
  type SupportAddresses,
  type EnvironmentAddresses,
  type EnvironmentKey,
  type MarketingPage,
} from './environments';
export { ApiError, CancelError, InvalidIdError } from './errors';
export { prepareRequest, uploadAudioFile, type PreparedRequest, type UploadAudioOptions } from './handWritten';
export { idProblem, isValidId, pathWithId, readIdParam } from './ids';
export type { Id } from './operations';
export { cursorFromNext } from './paging';
export { setApiErrorReporter, type ErrorReport, type ErrorReporter } from './reporting';
export {
  ApiClientConfig,
  STATUS_MESSAGES,
  sendApiRequest,
  type ApiRequestConfig,
  type ApiRequestOptions,
  type ApiResult,
  type HttpMethod,
} from './request';
export {
  AUTH_TOKEN_STORAGE_KEY,
  clearStoredAuthToken,
  getStoredAuthToken,
  storeAuthToken,
} from './tokenStorage';
export type * from './types';
