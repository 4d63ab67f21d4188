/**
 * The connections graph of the memory page: an optional teamspace scope, type chips that hide a type
 * (with its edges), the graph itself and below it the visible entities as links. Hovering a node shows
 * the entity's card at the pointer; it closes 200 ms after the pointer leaves the node unless the
 * pointer is on the card.
 */
import { lazy, Suspense, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { EntityCardBody, EntityLink, entityHref, HOVER_CARD_WIDTH, HOVER_CLOSE_GRACE_MS } from '../../components/memory/EntityLink';
import { apiClient } from '../../lib/api';
import { ENTITY_TYPES, type MemoryGraph, type Teamspace } from '../../lib/api/types';
import { featureFlag, teamspacesEnabled, useApiData, useCurrentUser, useOrganizationSettings } from '../../lib/data';
import { TEAMSPACES_KEY } from '../../root/layout/TeamspaceNavSection';
import { useTranslations } from '../../root/LocaleProvider';
import { navigate } from '../../root/router';
import type { GraphHover } from './GraphCanvas';
import { pointerCardPosition, TYPE_COLOURS, viewGraph } from './graphModel';

const GraphCanvas = lazy(() => import('./GraphCanvas'));

export const graphKey = (teamspace: string | null) => ['memory-graph', teamspace ?? 'all'] as const;

function PointerCard({ hover, onEnter, onLeave }: { hover: GraphHover; onEnter: () => void; onLeave: () => void }) {
  const card = useRef<HTMLDivElement>(null);
  const [position, setPosition] = useState<{ left: number; top: number } | null>(null);
  useLayoutEffect(() => {
    const height = card.current?.getBoundingClientRect().height ?? 0;
    setPosition(pointerCardPosition(hover, height, { width: window.innerWidth, height: window.innerHeight }, HOVER_CARD_WIDTH));
  }, [hover]);
  return (
    <div
      ref={card}
      className="entity-card-popover graph-pointer-card"
      style={{ width: HOVER_CARD_WIDTH, left: position?.left ?? hover.x, top: position?.top ?? hover.y, visibility: position ? 'visible' : 'hidden' }}
      onPointerEnter={onEnter}
      onPointerLeave={onLeave}
    >
      <EntityCardBody id={hover.node.id} />
    </div>
  );
}

export function GraphSection() {
  const t = useTranslations('graph');
  const { data: user } = useCurrentUser();
  const entityPages = featureFlag(user, 'entity_pages');
  const { data: settings } = useOrganizationSettings();
  const withTeamspaces = teamspacesEnabled(settings);
  const { data: teamspaces } = useApiData<Teamspace[]>(withTeamspaces ? TEAMSPACES_KEY : null, () => apiClient.teamspaces.teamspacesList());
  const [scope, setScope] = useState<string | null>(null);
  const [hidden, setHidden] = useState<ReadonlySet<string>>(new Set());
  const [hover, setHover] = useState<GraphHover | null>(null);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const graph = useApiData<MemoryGraph>(graphKey(scope), () => apiClient.memory.memoryGraphRetrieve(scope ?? undefined), {
    retry: false,
    refetchOnWindowFocus: false,
  });
  const view = useMemo(() => (graph.data ? viewGraph(graph.data, hidden) : null), [graph.data, hidden]);

  const cancelClose = () => clearTimeout(closeTimer.current);
  const closeSoon = () => {
    cancelClose();
    closeTimer.current = setTimeout(() => setHover(null), HOVER_CLOSE_GRACE_MS);
  };
  useEffect(() => cancelClose, []);

  const toggle = (type: string) =>
    setHidden((previous) => {
      const next = new Set(previous);
      if (!next.delete(type)) next.add(type);
      return next;
    });

  const showScope = withTeamspaces && (teamspaces?.length ?? 0) > 0;

  let body;
  if (graph.isLoading) {
    body = (
      <div className="graph-state" data-graph-state="loading">
        <span className="inline-spinner" aria-hidden />
      </div>
    );
  } else if (graph.error || !graph.data || !view) {
    body = (
      <div className="graph-state" data-graph-state="error">
        <p>{t('error')}</p>
        <button type="button" className="btn btn-outline btn-sm" onClick={() => void graph.refetch()}>
          {t('retry')}
        </button>
      </div>
    );
  } else if (graph.data.nodes.length === 0) {
    body = (
      <div className="graph-state" data-graph-state="empty">
        <p className="graph-state-title">{t('empty_title')}</p>
        <p>{t('empty_hint')}</p>
      </div>
    );
  } else {
    body = (
      <>
        {graph.data.truncated && (
          <p className="graph-note" data-graph-truncated="">
            {t('truncated_note', { count: graph.data.nodes.length })}
          </p>
        )}
        <Suspense fallback={<div className="graph-canvas-box" />}>
          <GraphCanvas
            graph={view}
            label={t('canvas_label')}
            onOpen={(node) => {
              if (entityPages) navigate(entityHref(node.id));
            }}
            onHover={(next) => {
              if (!entityPages) return;
              if (next) {
                cancelClose();
                setHover(next);
              } else closeSoon();
            }}
          />
        </Suspense>
        {hover && <PointerCard hover={hover} onEnter={cancelClose} onLeave={closeSoon} />}
        <ul className="graph-entity-list" aria-label={t('entity_list_label')} data-graph-entities="">
          {view.nodes.map((node) => (
            <li key={node.id} data-graph-entity={node.id}>
              <span className="graph-dot" style={{ background: node.colour }} aria-hidden />
              <EntityLink entity={node} />
            </li>
          ))}
        </ul>
      </>
    );
  }

  return (
    <section className="memory-section" data-memory-section="graph">
      <header className="memory-section-head">
        <div>
          <h2>{t('title')}</h2>
          <p>{t('description')}</p>
        </div>
        {showScope && (
          <label className="graph-scope">
            <span>{t('scope_label')}</span>
            <select value={scope ?? ''} onChange={(event) => setScope(event.target.value || null)} data-graph-scope="">
              <option value="">{t('scope_all')}</option>
              {teamspaces!.map((teamspace) => (
                <option key={teamspace.id} value={teamspace.id}>
                  {teamspace.name}
                </option>
              ))}
            </select>
          </label>
        )}
      </header>
      <div className="chip-row" role="group" aria-label={t('type_filter_label')}>
        {ENTITY_TYPES.map((type) => {
          const shown = !hidden.has(type);
          return (
            <button key={type} type="button" className={`chip${shown ? ' is-on' : ''}`} aria-pressed={shown} onClick={() => toggle(type)} data-type-chip={type}>
              <span className="graph-dot" style={{ background: TYPE_COLOURS[type], opacity: shown ? 1 : 0.35 }} aria-hidden />
              {t(`type.${type}`)}
            </button>
          );
        })}
      </div>
      {body}
    </section>
  );
}
