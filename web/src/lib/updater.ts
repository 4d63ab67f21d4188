/**
 * The shell's updater extension as the pages use it: a check answers a handle (or null when the running
 * version is the newest); the handle downloads (the package stays on the native side), installs a
 * downloaded package, downloads and installs in one step, and is released when no longer needed.
 */
import { invoke } from '../bridge';

export interface UpdateHandle {
  readonly rid: number;
  readonly version: string;
  readonly currentVersion: string;
  readonly date: string | null;
  readonly notes: string | null;
  /** The installed program is looked after by the system's package manager: download and install refuse. */
  readonly packageManaged: boolean;
  download(): Promise<void>;
  install(): Promise<void>;
  downloadAndInstall(): Promise<void>;
  release(): Promise<void>;
}

interface CheckAnswer {
  rid: number;
  version: string;
  currentVersion: string;
  date?: string | null;
  body?: string | null;
  packageManaged?: boolean;
}

export async function checkForUpdate(): Promise<UpdateHandle | null> {
  const answer = await invoke<CheckAnswer | null>('plugin:updater|check');
  if (!answer) return null;
  const rid = answer.rid;
  return {
    rid,
    version: answer.version,
    currentVersion: answer.currentVersion,
    date: answer.date ?? null,
    notes: answer.body ?? null,
    packageManaged: answer.packageManaged === true,
    download: () => invoke<void>('plugin:updater|download', { rid }),
    install: () => invoke<void>('plugin:updater|install', { rid }),
    downloadAndInstall: () => invoke<void>('plugin:updater|download_and_install', { rid }),
    release: () => invoke<void>('plugin:resources|close', { rid }),
  };
}
