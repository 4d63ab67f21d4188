/**
 * The chat hand-over between the ask panel and the main window's chat page: what the chat pane carries
 * (the chat, the unsent text, the uploaded attachments and the chosen application) as JSON text, kept
 * by the native store with one pending text per direction.
 */
import { invoke } from '../../bridge';
import type { ChatAttachment } from '../../lib/api';

export type HandOverDirection = 'panel-to-main' | 'main-to-panel';

/** An application on the desktop: name, process id and icon (base64 PNG or an address), as the shell answers it. */
export interface AppRecord {
  name: string;
  pid: number;
  icon: string | null;
}

export interface HandOverRecord {
  chatId: string | null;
  inputText: string;
  attachments: ChatAttachment[];
  selectedApp: AppRecord | null;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** An application record as the shell answers it, or null when `value` is not one. */
export function readAppRecord(value: unknown): AppRecord | null {
  if (!isObject(value) || typeof value.name !== 'string' || typeof value.pid !== 'number' || !Number.isInteger(value.pid)) {
    return null;
  }
  return { name: value.name, pid: value.pid, icon: typeof value.icon === 'string' && value.icon !== '' ? value.icon : null };
}

function readAttachment(value: unknown): ChatAttachment | null {
  if (!isObject(value)) return null;
  const { id, file_url, original_filename, file_type } = value;
  if (typeof id !== 'string' || id === '') return null;
  return {
    id,
    file_url: typeof file_url === 'string' ? file_url : '',
    original_filename: typeof original_filename === 'string' ? original_filename : '',
    file_type: typeof file_type === 'string' ? file_type : '',
  };
}

/**
 * The record in a hand-over text. Throws when the text is not JSON; a JSON value that is not an object
 * gives null. Fields of the wrong kind count as absent.
 */
export function parseHandOver(text: string): HandOverRecord | null {
  const value: unknown = JSON.parse(text);
  if (!isObject(value)) return null;
  return {
    chatId: typeof value.chatId === 'string' && value.chatId !== '' ? value.chatId : null,
    inputText: typeof value.inputText === 'string' ? value.inputText : '',
    attachments: Array.isArray(value.attachments)
      ? value.attachments.map(readAttachment).filter((a): a is ChatAttachment => a !== null)
      : [],
    selectedApp: readAppRecord(value.selectedApp),
  };
}

/** Stores `record` as the pending hand-over of `direction`; the native side announces it to every window. */
export function storeHandOver(direction: HandOverDirection, record: HandOverRecord): Promise<unknown> {
  return invoke('store_chat_transfer', { direction, payload: JSON.stringify(record) });
}

/** Takes the pending hand-over text of `direction` out of the native store (null when there is none). */
export async function takePendingHandOver(direction: HandOverDirection): Promise<string | null> {
  const answer = await invoke<unknown>('get_pending_chat_transfer', { direction });
  return typeof answer === 'string' ? answer : null;
}
