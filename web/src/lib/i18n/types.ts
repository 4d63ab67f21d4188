import type en from './catalogs/en';

/** A catalog shaped like `T`: the same tree of keys, every leaf a text. */
export type MessageTree<T> = { readonly [K in keyof T]: T[K] extends string ? string : MessageTree<T[K]> };

/** One locale's catalog. Every locale has exactly the English catalog's key tree. */
export type Messages = MessageTree<typeof en>;

/** The top-level sections of a catalog ("recording", "errors", "common", …). */
export type SectionName = keyof Messages;

/** Every dotted key path of the leaves of `T` ("title", "empty.suggestions.action_items", …). */
export type LeafPath<T> = {
  [K in keyof T & string]: T[K] extends string ? K : `${K}.${LeafPath<T[K]>}`;
}[keyof T & string];

/** The key paths inside one section. */
export type MessageKey<S extends SectionName> = LeafPath<Messages[S]>;

/** Every key path of a catalog, section included ("recording.start"). */
export type FullMessageKey = LeafPath<Messages>;
