/**
 * Known entity names in running text: every trimmed, non-empty name and lookup key maps to its entity
 * (the first entity wins a key two share); an occurrence counts only when no letter or digit of any
 * script stands right before or after it, and longer keys win over shorter ones.
 */
export interface MeetingEntity {
  id: string | number;
  name: string;
  lookup_keys?: string[] | null;
}

export type EntityPart = string | { text: string; entity: { id: string | number; name: string } };

export interface EntityMatcher {
  split: (text: string) => EntityPart[];
}

const escape = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

export function entityMatcher(entities: readonly MeetingEntity[] | null | undefined): EntityMatcher | null {
  const byKey = new Map<string, MeetingEntity>();
  for (const entity of entities ?? []) {
    for (const raw of [entity.name, ...(entity.lookup_keys ?? [])]) {
      const key = typeof raw === 'string' ? raw.trim() : '';
      if (key && !byKey.has(key)) byKey.set(key, entity);
    }
  }
  if (byKey.size === 0) return null;
  const keys = [...byKey.keys()].sort((a, b) => b.length - a.length).map(escape);
  const pattern = new RegExp(`(?<![\\p{L}\\p{N}])(?:${keys.join('|')})(?![\\p{L}\\p{N}])`, 'gu');
  return {
    split(text) {
      const parts: EntityPart[] = [];
      let last = 0;
      for (const m of text.matchAll(pattern)) {
        if (m.index! > last) parts.push(text.slice(last, m.index));
        const entity = byKey.get(m[0])!;
        parts.push({ text: m[0], entity: { id: entity.id, name: entity.name } });
        last = m.index! + m[0].length;
      }
      if (last < text.length) parts.push(text.slice(last));
      return parts;
    },
  };
}
