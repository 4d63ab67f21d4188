/**
 * Native file dialogs and file access of the desktop shell. A page may read the files the user picked
 * in an open dialog and write the file picked in a save dialog: each picked path once, for that one
 * operation (besides the application's own folders).
 *
 * Commands (arguments → answer):
 *   plugin:dialog|open  {options: {title?, multiple?, defaultPath?, filters?: [{name, extensions}]}}
 *                       → null (cancelled) | path | [paths] (with `multiple`)
 *   plugin:dialog|save  {options: {title?, defaultPath?, filters?}} → null (cancelled) | path
 *   plugin:fs|read_file {path} → the file's bytes as base64 text
 *   plugin:fs|write_text_file {path, contents} → null
 */
import { invoke } from '../../bridge';

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  multiple?: boolean;
  defaultPath?: string;
  filters?: FileFilter[];
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: FileFilter[];
}

/** The picked paths, or null when the user cancelled. */
export async function openFileDialog(options: OpenDialogOptions): Promise<string[] | null> {
  const answer = await invoke<unknown>('plugin:dialog|open', { options });
  if (answer === null || answer === undefined) return null;
  const paths = Array.isArray(answer) ? answer : [answer];
  if (!paths.every((p): p is string => typeof p === 'string')) throw new Error('unreadable answer of the open dialog');
  return paths.length === 0 ? null : paths;
}

/** The chosen path, or null when the user cancelled. */
export async function saveFileDialog(options: SaveDialogOptions): Promise<string | null> {
  const answer = await invoke<unknown>('plugin:dialog|save', { options });
  if (answer === null || answer === undefined) return null;
  if (typeof answer !== 'string') throw new Error('unreadable answer of the save dialog');
  return answer;
}

export function decodeBase64(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

/** The bytes of a file the user picked (or of the application's own folders). */
export async function readFile(path: string): Promise<Uint8Array<ArrayBuffer>> {
  const answer = await invoke<unknown>('plugin:fs|read_file', { path });
  if (typeof answer !== 'string') throw new Error('unreadable answer of the file reader');
  return decodeBase64(answer);
}

/** Writes `contents` as UTF-8 to the path the user chose in a save dialog. */
export async function writeTextFile(path: string, contents: string): Promise<void> {
  await invoke<unknown>('plugin:fs|write_text_file', { path, contents });
}
