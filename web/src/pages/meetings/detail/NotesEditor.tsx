/**
 * The block editor of the personal note, loaded only when the notes tab opens. It reads and writes the
 * stored note as a list of blocks ({id, type, props, content, children}); media blocks (audio, file,
 * image, video) are not offered. It follows the page's light or dark theme.
 */
import { BlockNoteSchema, defaultBlockSpecs } from '@blocknote/core';
import { BlockNoteView } from '@blocknote/ariakit';
import { useCreateBlockNote } from '@blocknote/react';
import '@blocknote/ariakit/style.css';
import { useSyncExternalStore } from 'react';
import { readableBlocks, type NoteBlock } from './noteBlocks';

// eslint-disable-next-line @typescript-eslint/no-unused-vars
const { audio, file, image, video, ...textBlocks } = defaultBlockSpecs;
export const notesSchema = BlockNoteSchema.create({ blockSpecs: textBlocks });
export const NOTE_BLOCK_TYPES = Object.keys(textBlocks);

function subscribeTheme(onChange: () => void): () => void {
  const observer = new MutationObserver(onChange);
  observer.observe(document.documentElement, { attributes: true, attributeFilter: ['class'] });
  return () => observer.disconnect();
}

const pageTheme = (): 'light' | 'dark' => (document.documentElement.classList.contains('dark') ? 'dark' : 'light');

export interface NotesEditorProps {
  initial: unknown;
  onChange: (blocks: NoteBlock[]) => void;
  placeholder?: string;
}

export default function NotesEditor({ initial, onChange }: NotesEditorProps) {
  const theme = useSyncExternalStore(subscribeTheme, pageTheme, () => 'light' as const);
  const blocks = readableBlocks(initial, NOTE_BLOCK_TYPES);
  const editor = useCreateBlockNote({
    schema: notesSchema,
    initialContent: blocks.length > 0 ? (blocks as never) : undefined,
  });
  return (
    <div className="notes-editor" data-notes-editor="">
      <BlockNoteView editor={editor} theme={theme} onChange={() => onChange(editor.document as unknown as NoteBlock[])} />
    </div>
  );
}
