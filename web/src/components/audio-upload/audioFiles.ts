/**
 * Which files the audio upload takes, the type a picked path is sent with, and how a file's size reads.
 */
export const AUDIO_TYPES = ['audio/mpeg', 'audio/mp3', 'audio/wav', 'audio/m4a', 'audio/aac', 'audio/ogg', 'audio/webm', 'audio/flac'] as const;

/** Extension → the type a file read from disk is given. */
export const AUDIO_EXTENSION_TYPES: Readonly<Record<string, string>> = {
  mp3: 'audio/mpeg',
  wav: 'audio/wav',
  m4a: 'audio/m4a',
  aac: 'audio/aac',
  ogg: 'audio/ogg',
  webm: 'audio/webm',
  flac: 'audio/flac',
};
export const AUDIO_EXTENSIONS = Object.keys(AUDIO_EXTENSION_TYPES);
export const AUDIO_FILTER_NAME = 'Audio Files';
export const FALLBACK_AUDIO_TYPE = 'audio/mpeg';
export const FALLBACK_FILE_NAME = 'audio-file';

function extensionOf(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : name.slice(dot + 1).toLowerCase();
}

/** An audio file by its type, or by its name's extension (any case) when the type says nothing known. */
export function isAcceptedAudio(file: { name: string; type: string }): boolean {
  return (AUDIO_TYPES as readonly string[]).includes(file.type) || Object.hasOwn(AUDIO_EXTENSION_TYPES, extensionOf(file.name));
}

/** The last part of a path (either separator), or "audio-file" when there is none. */
export function fileNameOf(path: string): string {
  const name = path.split(/[/\\]/).pop() ?? '';
  return name || FALLBACK_FILE_NAME;
}

export function audioTypeOf(name: string): string {
  const extension = extensionOf(name);
  return Object.hasOwn(AUDIO_EXTENSION_TYPES, extension) ? AUDIO_EXTENSION_TYPES[extension]! : FALLBACK_AUDIO_TYPE;
}

const SIZE_UNITS = ['Bytes', 'KB', 'MB', 'GB'] as const;

/** "0 Bytes", "1.5 KB", "2.25 MB": the size over 1024^k with at most two decimals. */
export function formatFileSize(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes <= 0) return '0 Bytes';
  const k = Math.min(Math.floor(Math.log(bytes) / Math.log(1024)), SIZE_UNITS.length - 1);
  return `${Number.parseFloat((bytes / 1024 ** k).toFixed(2))} ${SIZE_UNITS[k]}`;
}
