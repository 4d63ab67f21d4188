/**
 * The stored form of a personal note: a list of blocks, each {id, type, props, content, children},
 * where `content` is a list of inline pieces ({type: "text", text, styles} or links) or a table, and
 * `children` are nested blocks.
 */
export interface NoteBlock {
  id?: string;
  type: string;
  props?: Record<string, unknown>;
  content?: unknown;
  children?: NoteBlock[];
}

/**
 * The blocks of a stored note the editor can show: anything that is not a list of blocks reads as an
 * empty note; a block of a type the editor does not know is left out (with its children), with a warning.
 */
export function readableBlocks(stored: unknown, knownTypes: readonly string[]): NoteBlock[] {
  if (!Array.isArray(stored)) return [];
  const keep = (list: unknown[]): NoteBlock[] =>
    list.flatMap((item) => {
      if (typeof item !== 'object' || item === null || typeof (item as NoteBlock).type !== 'string') return [];
      const block = item as NoteBlock;
      if (!knownTypes.includes(block.type)) {
        console.warn(`[PersonalNotes] a block of type ${block.type} cannot be shown`);
        return [];
      }
      return [{ ...block, children: Array.isArray(block.children) ? keep(block.children) : [] }];
    });
  return keep(stored);
}
