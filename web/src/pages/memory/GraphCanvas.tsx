/**
 * The force-directed view of the connections graph on a canvas, sized to its container and laid out again
 * when the container changes size. Node colour by type, area by size, no labels, grey edges. A click on a
 * node opens its entity page; moving onto a node reports it with the pointer's window position, moving
 * off reports null. Loaded only by the memory page.
 */
import { forceCenter, forceCollide, forceLink, forceManyBody, forceSimulation, forceX, forceY, type Simulation, type SimulationLinkDatum, type SimulationNodeDatum } from 'd3-force';
import { useEffect, useRef } from 'react';
import { EDGE_COLOUR, nodeRadius, type ViewGraph, type ViewNode } from './graphModel';

type SimNode = ViewNode & SimulationNodeDatum;
type SimLink = SimulationLinkDatum<SimNode>;

export interface GraphHover {
  node: ViewNode;
  x: number;
  y: number;
}

interface Props {
  graph: ViewGraph;
  label: string;
  onOpen: (node: ViewNode) => void;
  onHover: (hover: GraphHover | null) => void;
}

export default function GraphCanvas({ graph, label, onOpen, onHover }: Props) {
  const box = useRef<HTMLDivElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const handlers = useRef({ onOpen, onHover });
  handlers.current = { onOpen, onHover };

  useEffect(() => {
    const container = box.current!;
    const element = canvas.current!;
    const context = element.getContext('2d');
    const nodes: SimNode[] = graph.nodes.map((node) => ({ ...node }));
    const byId = new Map(nodes.map((node) => [String(node.id), node]));
    const links: SimLink[] = graph.edges.map((edge) => ({ source: byId.get(String(edge.source))!, target: byId.get(String(edge.target))! }));
    let width = 0;
    let height = 0;
    let hovered: SimNode | null = null;

    const draw = () => {
      if (!context) return;
      const ratio = window.devicePixelRatio || 1;
      context.setTransform(ratio, 0, 0, ratio, 0, 0);
      context.clearRect(0, 0, width, height);
      context.strokeStyle = EDGE_COLOUR;
      context.lineWidth = 1;
      context.beginPath();
      for (const link of links) {
        const source = link.source as SimNode;
        const target = link.target as SimNode;
        context.moveTo(source.x ?? 0, source.y ?? 0);
        context.lineTo(target.x ?? 0, target.y ?? 0);
      }
      context.stroke();
      for (const node of nodes) {
        context.beginPath();
        context.arc(node.x ?? 0, node.y ?? 0, nodeRadius(node.size), 0, 2 * Math.PI);
        context.fillStyle = node.colour;
        context.fill();
        if (node === hovered) {
          context.lineWidth = 2;
          context.strokeStyle = node.colour;
          context.globalAlpha = 0.35;
          context.beginPath();
          context.arc(node.x ?? 0, node.y ?? 0, nodeRadius(node.size) + 3, 0, 2 * Math.PI);
          context.stroke();
          context.globalAlpha = 1;
        }
      }
    };

    const keepInside = () => {
      for (const node of nodes) {
        const r = nodeRadius(node.size) + 2;
        node.x = Math.max(r, Math.min(width - r, node.x ?? width / 2));
        node.y = Math.max(r, Math.min(height - r, node.y ?? height / 2));
      }
    };

    const simulation: Simulation<SimNode, SimLink> = forceSimulation(nodes)
      .force('link', forceLink<SimNode, SimLink>(links).distance(90).strength(0.5))
      .force('charge', forceManyBody().strength(-320))
      .force('collide', forceCollide<SimNode>((node) => nodeRadius(node.size) + 3))
      .on('tick', () => {
        keepInside();
        draw();
      });

    const resize = () => {
      const rect = container.getBoundingClientRect();
      width = Math.max(1, Math.floor(rect.width));
      height = Math.max(1, Math.floor(rect.height));
      const ratio = window.devicePixelRatio || 1;
      element.width = Math.floor(width * ratio);
      element.height = Math.floor(height * ratio);
      element.style.width = `${width}px`;
      element.style.height = `${height}px`;
      simulation
        .force('center', forceCenter(width / 2, height / 2))
        .force('x', forceX<SimNode>(width / 2).strength(0.04))
        .force('y', forceY<SimNode>(height / 2).strength(0.07))
        .alpha(0.6)
        .restart();
    };
    resize();
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(resize);
    observer?.observe(container);

    const nodeAt = (event: PointerEvent | MouseEvent): SimNode | null => {
      const rect = element.getBoundingClientRect();
      const x = event.clientX - rect.left;
      const y = event.clientY - rect.top;
      let best: SimNode | null = null;
      let bestDistance = Infinity;
      for (const node of nodes) {
        const distance = Math.hypot((node.x ?? 0) - x, (node.y ?? 0) - y);
        if (distance <= nodeRadius(node.size) + 3 && distance < bestDistance) {
          best = node;
          bestDistance = distance;
        }
      }
      return best;
    };

    const onMove = (event: PointerEvent) => {
      const node = nodeAt(event);
      element.style.cursor = node ? 'pointer' : 'default';
      if (node !== hovered) {
        hovered = node;
        draw();
        if (!node) handlers.current.onHover(null);
      }
      if (node) handlers.current.onHover({ node, x: event.clientX, y: event.clientY });
    };
    const onLeave = () => {
      if (hovered) {
        hovered = null;
        draw();
        handlers.current.onHover(null);
      }
    };
    const onClick = (event: MouseEvent) => {
      const node = nodeAt(event);
      if (node) handlers.current.onOpen(node);
    };
    element.addEventListener('pointermove', onMove);
    element.addEventListener('pointerleave', onLeave);
    element.addEventListener('click', onClick);
    return () => {
      simulation.stop();
      observer?.disconnect();
      element.removeEventListener('pointermove', onMove);
      element.removeEventListener('pointerleave', onLeave);
      element.removeEventListener('click', onClick);
    };
  }, [graph]);

  return (
    <div ref={box} className="graph-canvas-box" data-graph-canvas="">
      <canvas ref={canvas} role="img" aria-label={label} data-node-count={graph.nodes.length} data-edge-count={graph.edges.length} />
    </div>
  );
}
