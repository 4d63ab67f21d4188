/**
 * What the connections graph draws: every node's degree (edge ends on it) counted over the whole graph,
 * then the nodes of hidden types dropped together with every edge that lost an end.
 */
import { ENTITY_TYPES, type EntityRef, type EntityType, type GraphEdge, type MemoryGraph } from '../../lib/api/types';

/** Node colours by entity type. */
export const TYPE_COLOURS: Readonly<Record<EntityType, string>> = {
  person: '#3b82f6',
  company: '#10b981',
  project: '#f59e0b',
  topic: '#8b5cf6',
};
/** A node of a type without a colour of its own. */
export const OTHER_TYPE_COLOUR = '#a1a1aa';
export const EDGE_COLOUR = 'rgba(161, 161, 170, 0.5)';

export interface ViewNode extends EntityRef {
  degree: number;
  /** 1 + 2 × degree; the drawn area grows with it. */
  size: number;
  colour: string;
}

export interface ViewGraph {
  nodes: ViewNode[];
  edges: GraphEdge[];
}

export const nodeColour = (type: string) =>
  (ENTITY_TYPES as readonly string[]).includes(type) ? TYPE_COLOURS[type as EntityType] : OTHER_TYPE_COLOUR;

/** Radius in pixels of a node of `size`: its area is proportional to the size. */
export const nodeRadius = (size: number) => 4.5 * Math.sqrt(size);

export function viewGraph(graph: Pick<MemoryGraph, 'nodes' | 'edges'>, hidden: ReadonlySet<string>): ViewGraph {
  const degree = new Map<string, number>();
  for (const edge of graph.edges) {
    for (const end of [edge.source, edge.target]) degree.set(String(end), (degree.get(String(end)) ?? 0) + 1);
  }
  const nodes = graph.nodes
    .filter((node) => !hidden.has(node.node_type))
    .map((node) => {
      const d = degree.get(String(node.id)) ?? 0;
      return { ...node, degree: d, size: 1 + 2 * d, colour: nodeColour(node.node_type) };
    });
  const shown = new Set(nodes.map((node) => String(node.id)));
  const edges = graph.edges.filter((edge) => shown.has(String(edge.source)) && shown.has(String(edge.target)));
  return { nodes, edges };
}

/**
 * Where the hover card of a graph node goes for a pointer at (x, y): 4 px below the pointer, or 4 px above
 * it when the card would come within 8 px of the window's bottom (never higher than 8 px from the top);
 * its left edge at the pointer, at most the window width − 296 px.
 */
export function pointerCardPosition(
  pointer: { x: number; y: number },
  cardHeight: number,
  viewport: { width: number; height: number },
  cardWidth = 288,
): { left: number; top: number } {
  const left = Math.max(0, Math.min(pointer.x, viewport.width - (cardWidth + 8)));
  let top = pointer.y + 4;
  if (top + cardHeight > viewport.height - 8) top = Math.max(8, pointer.y - 4 - cardHeight);
  return { left, top };
}
