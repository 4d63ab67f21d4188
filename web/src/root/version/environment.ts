/**
 * The environment switch of the version label: which environment the page talks to, and the switch
 * sequence (discard a running recording, sign out natively and in the page, store the new address, forget
 * the cached one, reload).
 */
import { invoke } from '../../bridge';
import { clearApiBaseUrlCache, resetApiConfiguration, setCachedAuthToken } from '../../lib/api/client';
import { environmentAddresses, productionApiUrl } from '../../lib/api/environments';

export type Environment = readonly [name: string, address: string];
export type EnvironmentKind = 'production' | 'staging' | 'local';

/** The name of the current environment: the listed one with that address, else Production or Custom. */
export function environmentName(current: string, environments: readonly Environment[]): string {
  const listed = environments.find(([, address]) => address === current);
  if (listed) return listed[0];
  return current === productionApiUrl() ? 'Production' : 'Custom';
}

export function environmentKind(name: string): EnvironmentKind {
  return name === 'Production' ? 'production' : name === 'Staging' ? 'staging' : 'local';
}

/** Fixed English notes under each environment of the switcher. */
export function environmentNote(name: string): string {
  return name === 'Production' ? 'Live production data' : name === 'Staging' ? 'Test with staging data' : 'Local development server';
}

const LISTED_NAME: Record<EnvironmentKind, string> = {
  production: 'Production',
  staging: 'Staging',
  local: 'Local Development',
};

/** The address to switch to: the native list's entry for the kind, else the built-in address. */
export function targetAddress(kind: EnvironmentKind, environments: readonly Environment[]): string {
  const listed = environments.find(([name]) => name === LISTED_NAME[kind]);
  if (listed) return listed[1];
  return environmentAddresses(kind === 'local' ? 'development' : kind).api;
}

export function asEnvironments(value: unknown): Environment[] {
  if (!Array.isArray(value)) return [];
  return value.filter(
    (entry): entry is Environment => Array.isArray(entry) && typeof entry[0] === 'string' && typeof entry[1] === 'string',
  );
}

/**
 * Switches to the environment `name` and reloads the window. Steps 1 and 2 are best effort; a failure of
 * storing the address (or after it) is passed on and nothing is reloaded.
 */
export async function switchEnvironment(name: string, reload: () => void = () => window.location.reload()): Promise<string> {
  try {
    if ((await invoke<unknown>('is_recording')) === true) {
      await invoke('discard_recording');
      await invoke('update_overlay_visibility');
    }
  } catch (error) {
    console.error('⚠️ Failed to discard recording during environment switch:', error);
  }
  try {
    try {
      await invoke('handle_logout');
    } catch (error) {
      console.error('⚠️ Failed to stop mic monitoring during environment switch:', error);
    }
    await invoke('clear_auth');
    resetApiConfiguration();
    setCachedAuthToken(null);
  } catch (error) {
    console.error('⚠️ Failed to clear auth during environment switch:', error);
  }
  const environments = asEnvironments(await invoke<unknown>('get_available_api_urls'));
  await invoke('set_api_url', { url: targetAddress(environmentKind(name), environments) });
  clearApiBaseUrlCache();
  const current = await invoke<string>('get_current_api_url');
  reload();
  return current;
}
