import { invoke } from '../bridge';

/** The application's version as the shell reports it (the build's version). */
export async function getAppVersion(): Promise<string> {
  const version = await invoke<unknown>('plugin:app|version');
  if (typeof version !== 'string' || version === '') throw new Error(`the shell answered ${JSON.stringify(version)}`);
  return version;
}
