/**
 * What a chat message may carry: at most 10 files of the listed kinds, each at most 10 MB; and how a
 * file picked through the desktop shell's open dialog becomes a `File`.
 */
import { isDesktopShell } from '../../bridge';
import { openFileDialog, readFile } from '../native/files';

export const MAX_ATTACHMENTS = 10;
export const MAX_ATTACHMENT_BYTES = 10 * 1024 * 1024;
export const MAX_ATTACHMENT_SIZE_TEXT = '10MB';
export const SUPPORTED_FILES_FILTER = 'Supported Files';

/** The accepted extensions with the type a file of each gets when it is read by path. */
export const ATTACHMENT_TYPES: Readonly<Record<string, string>> = {
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  png: 'image/png',
  gif: 'image/gif',
  webp: 'image/webp',
  pdf: 'application/pdf',
  docx: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document',
  doc: 'application/msword',
  txt: 'text/plain',
  md: 'text/markdown',
  csv: 'text/csv',
  pptx: 'application/vnd.openxmlformats-officedocument.presentationml.presentation',
  xlsx: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
  html: 'text/html',
  htm: 'text/html',
  json: 'application/json',
  jsonl: 'application/x-ndjson',
};

export const ATTACHMENT_EXTENSIONS = Object.keys(ATTACHMENT_TYPES);
const ACCEPTED_TYPES = new Set(Object.values(ATTACHMENT_TYPES));
export const IMAGE_EXTENSIONS = ['jpg', 'jpeg', 'png', 'gif', 'webp'];

/** The lower-case extension of a file name ("" when it has none). */
export function extensionOf(name: string): string {
  const base = name.slice(Math.max(name.lastIndexOf('/'), name.lastIndexOf('\\')) + 1);
  const dot = base.lastIndexOf('.');
  return dot === -1 ? '' : base.slice(dot + 1).toLowerCase();
}

export const isImageName = (name: string): boolean => IMAGE_EXTENSIONS.includes(extensionOf(name));

export type AttachmentRefusal =
  | { key: 'max_attachments_reached' }
  | { key: 'invalid_file_type' }
  | { key: 'file_too_large'; values: { maxSize: string } };

/**
 * The files of one addition that may be staged next to `staged` others: only as many as are left of
 * the 10, each of an accepted extension and type and not above the size limit. `refusal` is the first
 * reason a file was refused (null when all were taken).
 */
export function screenFiles<F extends { name: string; size: number; type: string }>(
  files: readonly F[],
  staged: number,
): { accepted: F[]; refusal: AttachmentRefusal | null } {
  const left = MAX_ATTACHMENTS - staged;
  if (left <= 0) return { accepted: [], refusal: { key: 'max_attachments_reached' } };
  const accepted: F[] = [];
  let refusal: AttachmentRefusal | null = null;
  for (const file of files.slice(0, left)) {
    const typeOk = file.type === '' || ACCEPTED_TYPES.has(file.type);
    if (!(extensionOf(file.name) in ATTACHMENT_TYPES) || !typeOk) {
      refusal ??= { key: 'invalid_file_type' };
    } else if (file.size > MAX_ATTACHMENT_BYTES) {
      refusal ??= { key: 'file_too_large', values: { maxSize: MAX_ATTACHMENT_SIZE_TEXT } };
    } else {
      accepted.push(file);
    }
  }
  return { accepted, refusal };
}

/** The name after the last path separator. */
export function baseName(path: string, fallback: string): string {
  const name = path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
  return name === '' ? fallback : name;
}

/**
 * Lets the user pick attachments through the shell's open dialog and reads each picked file (typed by
 * its extension; a file of another extension is skipped with a warning). Null when the dialog was
 * cancelled; rejects when the dialog itself fails.
 */
export async function pickAttachmentsNatively(): Promise<File[] | null> {
  if (!isDesktopShell()) throw new Error('not running in the desktop app');
  const paths = await openFileDialog({
    multiple: true,
    filters: [{ name: SUPPORTED_FILES_FILTER, extensions: ATTACHMENT_EXTENSIONS }],
  });
  if (paths === null) return null;
  const files: File[] = [];
  for (const path of paths) {
    const type = ATTACHMENT_TYPES[extensionOf(path)];
    if (type === undefined) {
      console.warn('[ChatInput] skipped a file of an unsupported type:', baseName(path, path));
      continue;
    }
    const bytes = await readFile(path);
    files.push(new File([bytes], baseName(path, 'attachment'), { type }));
  }
  return files;
}
