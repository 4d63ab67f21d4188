/** How the entity page arranges what the service answers: the profile, the related groups, the claims. */
import type { Claim, EntityRef, EntityRelation } from '../../../lib/api/types';

/**
 * The profile without a first heading that only repeats the entity's name (any letter case), together
 * with the blank lines after it.
 */
export function stripNameHeading(profile: string, name: string): string {
  const match = /^\s*#{1,6}[ \t]+(.*?)[ \t]*#*[ \t]*(?:\r?\n|$)/.exec(profile);
  if (!match || match[1]!.trim().toLocaleLowerCase() !== name.trim().toLocaleLowerCase()) return profile;
  return profile.slice(match[0].length).replace(/^(?:[ \t]*\r?\n)+/, '');
}

export interface RelationGroup {
  /** "{edge_type}.{direction}" */
  key: string;
  edgeType: string;
  direction: string;
  entities: EntityRef[];
}

/** Relations grouped by edge type and direction, the groups in the order each first appears. */
export function groupRelations(relations: readonly EntityRelation[]): RelationGroup[] {
  const groups = new Map<string, RelationGroup>();
  for (const relation of relations) {
    const key = `${relation.edge_type}.${relation.direction}`;
    let group = groups.get(key);
    if (!group) {
      group = { key, edgeType: relation.edge_type, direction: relation.direction, entities: [] };
      groups.set(key, group);
    }
    group.entities.push(relation.other);
  }
  return [...groups.values()];
}

export const ENTITY_CLAIM_STATES = 'open,overdue,unconfirmed,active';
const PENDING = new Set(['open', 'overdue', 'unconfirmed']);

/** Open, overdue and unconfirmed claims first, then the rest, each part in the service's order. */
export function orderClaims(claims: readonly Claim[]): Claim[] {
  return [...claims.filter((c) => PENDING.has(c.state)), ...claims.filter((c) => !PENDING.has(c.state))];
}
