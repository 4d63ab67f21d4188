/**
 * Open loops: the commitments taken from meetings, filtered by state chips and a search text, loaded 20
 * at a time as the list's end comes into view. Marking one done (or reopening it) shows the change at
 * once; when the service refuses it the change is undone, the list reloaded and a toast shown.
 */
import { useEffect, useState } from 'react';
import { AppLink } from '../../components/navigation/AppLink';
import { LoadMoreMarker } from '../../components/paging/LoadMoreMarker';
import { apiClient } from '../../lib/api';
import type { Claim } from '../../lib/api/types';
import { callApi, setApiData, updatePagedItems, useApiPages } from '../../lib/data';
import { useTranslations } from '../../root/LocaleProvider';
import { useToast } from '../../root/toasts';
import { ClaimRow } from './ClaimRow';
import { filtersActive, INITIAL_STATES, LOOP_STATES, loopsKey, loopsQuery, toggleState, type LoopState } from './openLoopsModel';

const SEARCH_DELAY_MS = 250;

export function OpenLoopsSection() {
  const t = useTranslations('openLoops');
  const toast = useToast();
  const [selection, setSelection] = useState<LoopState[]>([...INITIAL_STATES]);
  const [searchText, setSearchText] = useState('');
  const [search, setSearch] = useState('');
  const [changing, setChanging] = useState<ReadonlySet<string>>(new Set());

  useEffect(() => {
    const timer = setTimeout(() => setSearch(searchText), SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [searchText]);

  const query = loopsQuery(selection, search);
  const key = loopsKey(query);
  const list = useApiPages<Claim>(key, (cursor) =>
    apiClient.memory.memoryClaimsList(query.claimType, cursor, undefined, query.pageSize, undefined, undefined, query.search, query.state),
  );

  const transition = async (claim: Claim) => {
    const state = claim.state === 'fulfilled' ? 'open' : 'fulfilled';
    const mark = (on: boolean) =>
      setChanging((previous) => {
        const next = new Set(previous);
        if (on) next.add(claim.id);
        else next.delete(claim.id);
        return next;
      });
    mark(true);
    const before = updatePagedItems<Claim>(key, (c) => (c.id === claim.id ? { ...c, state, state_changed_manually: true } : c));
    try {
      const answer = await callApi(() => apiClient.memory.memoryClaimsTransitionPartialUpdate(claim.id, { state }));
      updatePagedItems<Claim>(key, (c) => (c.id === claim.id ? answer : c));
    } catch (error) {
      console.error('[OpenLoops] transition failed:', error instanceof Error ? error.message : error);
      if (before) setApiData(key, before);
      void list.refetch();
      toast.showError(t('toast.transition_failed'));
    } finally {
      mark(false);
    }
  };

  const clearFilters = () => {
    setSelection([...INITIAL_STATES]);
    setSearchText('');
    setSearch('');
  };

  let body;
  if (list.isLoading) {
    body = (
      <ul className="claim-list" data-loops-state="loading" aria-busy="true">
        {[0, 1, 2].map((i) => (
          <li key={i} className="claim-row claim-row-placeholder">
            <span className="skeleton-line" />
            <span className="skeleton-line skeleton-line-short" />
          </li>
        ))}
      </ul>
    );
  } else if (list.error) {
    body = (
      <p className="memory-message" data-loops-state="error">
        {t('error_message')}
      </p>
    );
  } else if (list.rows.length === 0 && filtersActive(selection, search)) {
    body = (
      <div className="memory-empty" data-loops-state="no-matches">
        <p>{t('no_matches.message')}</p>
        <button type="button" className="btn btn-outline btn-sm" onClick={clearFilters}>
          {t('no_matches.clear_filters')}
        </button>
      </div>
    );
  } else if (list.rows.length === 0) {
    body = (
      <div className="memory-empty" data-loops-state="empty">
        <p className="memory-empty-title">{t('empty.title')}</p>
        <p>{t('empty.description')}</p>
        <AppLink href="/" className="btn btn-outline btn-sm">
          {t('empty.cta')}
        </AppLink>
      </div>
    );
  } else {
    body = (
      <>
        <ul className="claim-list" data-loops-state="list">
          {list.rows.map((claim) => (
            <ClaimRow key={claim.id} claim={claim} changing={changing.has(claim.id)} onTransition={(c) => void transition(c)} />
          ))}
        </ul>
        <LoadMoreMarker hasMore={list.hasMore} loading={list.isLoadingMore} onLoad={list.loadMore} label={t('loading_more')} />
      </>
    );
  }

  return (
    <section className="memory-section" data-memory-section="open-loops">
      <header className="memory-section-head">
        <div>
          <h2>{t('title')}</h2>
          <p>{t('description')}</p>
        </div>
      </header>
      <div className="loops-filters">
        <div className="chip-row" role="group" aria-label={t('filter_by_state')}>
          {LOOP_STATES.map((state) => {
            const on = selection.includes(state);
            return (
              <button key={state} type="button" className={`chip${on ? ' is-on' : ''}`} aria-pressed={on} onClick={() => setSelection((s) => toggleState(s, state))} data-state-chip={state}>
                {t(`state.${state}`)}
              </button>
            );
          })}
        </div>
        <input
          type="search"
          className="text-input loops-search"
          placeholder={t('search_placeholder')}
          aria-label={t('search_placeholder')}
          value={searchText}
          onChange={(event) => setSearchText(event.target.value)}
          data-loops-search=""
        />
      </div>
      {body}
    </section>
  );
}
