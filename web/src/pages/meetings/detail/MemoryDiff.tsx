/**
 * What the meeting changed in the memory: a strip of at most five changes above the summary and a
 * dialog with all of them. The diff is polled while the service is still extracting: every 4 s, and
 * every 30 s once 30 answers in a row were still pending.
 */
import { useRef, useState } from 'react';
import { Dialog } from '../../../components/dialog/Dialog';
import { AlertTriangle, ArrowRight } from '../../../components/icons';
import { EntityLink } from '../../../components/memory/EntityLink';
import { AppLink } from '../../../components/navigation/AppLink';
import { apiClient, pathWithId } from '../../../lib/api';
import { useApiData } from '../../../lib/data';
import { useTranslations } from '../../../root/LocaleProvider';
import { diffPollInterval } from './detailModel';

export interface DiffMeetingRef {
  id: string;
  title?: string | null;
}

export interface DiffClaim {
  id: string | number;
  proposition: string;
  claim_type?: string;
  redacted?: boolean;
  source_meeting?: DiffMeetingRef | null;
}

export interface MemoryDiffData {
  status?: 'ready' | 'extraction_pending';
  new_entities?: { id: string | number; name: string; node_type: string }[];
  new_claims?: DiffClaim[];
  updated?: { old: DiffClaim; new: DiffClaim }[];
  resolved?: DiffClaim[];
  contradictions?: { claim: DiffClaim; conflicts_with: DiffClaim }[];
}

export const STRIP_ITEMS = 5;

export const diffKey = (id: string) => `/api/memory/meetings/${id}/diff`;

export function diffCount(diff: MemoryDiffData): number {
  return (
    (diff.contradictions?.length ?? 0) +
    (diff.updated?.length ?? 0) +
    (diff.resolved?.length ?? 0) +
    (diff.new_claims?.length ?? 0) +
    (diff.new_entities?.length ?? 0)
  );
}

type StripItem =
  | { kind: 'contradiction'; claim: DiffClaim }
  | { kind: 'updated'; old: DiffClaim; now: DiffClaim }
  | { kind: 'resolved'; claim: DiffClaim }
  | { kind: 'new_claim'; claim: DiffClaim }
  | { kind: 'new_entity'; entity: { id: string | number; name: string; node_type: string } };

/** The strip's items in order: contradictions, updated, resolved, new claims, new entities; at most five. */
export function stripItems(diff: MemoryDiffData): StripItem[] {
  const items: StripItem[] = [
    ...(diff.contradictions ?? []).map((c) => ({ kind: 'contradiction' as const, claim: c.claim })),
    ...(diff.updated ?? []).map((u) => ({ kind: 'updated' as const, old: u.old, now: u.new })),
    ...(diff.resolved ?? []).map((claim) => ({ kind: 'resolved' as const, claim })),
    ...(diff.new_claims ?? []).map((claim) => ({ kind: 'new_claim' as const, claim })),
    ...(diff.new_entities ?? []).map((entity) => ({ kind: 'new_entity' as const, entity })),
  ];
  return items.slice(0, STRIP_ITEMS);
}

const ENTITY_TYPES = ['person', 'company', 'project', 'topic'];
const CLAIM_TYPES = ['fact', 'decision', 'commitment'];

function Reference({ claim }: { claim: DiffClaim }) {
  const t = useTranslations('memoryDiff');
  if (claim.redacted || !claim.source_meeting) return <span className="diff-ref">{t('redacted_counterpart')}</span>;
  return (
    <AppLink className="diff-ref" href={pathWithId('/meetings/detail', claim.source_meeting.id)}>
      {claim.source_meeting.title || '—'}
    </AppLink>
  );
}

function DiffDialogBody({ diff, failed, onRetry }: { diff: MemoryDiffData | undefined; failed: boolean; onRetry: () => void }) {
  const t = useTranslations('memoryDiff');
  if (!diff && failed) {
    return (
      <div className="diff-empty">
        <p>{t('error')}</p>
        <button type="button" className="btn btn-outline btn-sm" onClick={onRetry}>
          {t('retry')}
        </button>
      </div>
    );
  }
  if (!diff || diff.status === 'extraction_pending') return <p className="diff-empty">{t('pending')}</p>;
  if (diffCount(diff) === 0) {
    return (
      <div className="diff-empty">
        <p className="diff-empty-title">{t('empty.title')}</p>
        <p>{t('empty.description')}</p>
      </div>
    );
  }
  const newCount = (diff.new_entities?.length ?? 0) + (diff.new_claims?.length ?? 0);
  const typeLabel = (type: string) => (ENTITY_TYPES.includes(type) ? t(`entity_type.${type as 'person'}`) : type);
  const claimLabel = (type: string | undefined) => (type && CLAIM_TYPES.includes(type) ? t(`claim_type.${type as 'fact'}`) : (type ?? ''));
  return (
    <div className="diff-sections">
      {newCount > 0 && (
        <section data-diff-section="new">
          <h3>
            {t('section.new')} <span className="diff-count">{newCount}</span>
          </h3>
          <ul>
            {(diff.new_entities ?? []).map((e) => (
              <li key={`e${e.id}`}>
                <EntityLink entity={e} /> <span className="diff-tag">{typeLabel(e.node_type)}</span>
              </li>
            ))}
            {(diff.new_claims ?? []).map((c) => (
              <li key={`c${c.id}`}>
                {c.proposition} <span className="diff-tag">{claimLabel(c.claim_type)}</span>
              </li>
            ))}
          </ul>
        </section>
      )}
      {(diff.updated?.length ?? 0) > 0 && (
        <section data-diff-section="updated">
          <h3>
            {t('section.updated')} <span className="diff-count">{diff.updated!.length}</span>
          </h3>
          <ul>
            {diff.updated!.map((u) => (
              <li key={`u${u.new.id}`}>
                <span className="diff-label">{t('previously')}</span> <s>{u.old.proposition}</s> <ArrowRight size={12} aria-hidden />{' '}
                <span className="diff-label">{t('now')}</span> {u.new.proposition} <Reference claim={u.old} />
              </li>
            ))}
          </ul>
        </section>
      )}
      {(diff.resolved?.length ?? 0) > 0 && (
        <section data-diff-section="resolved">
          <h3>
            {t('section.resolved')} <span className="diff-count">{diff.resolved!.length}</span>
          </h3>
          <ul>
            {diff.resolved!.map((c) => (
              <li key={`r${c.id}`}>
                {c.proposition} <Reference claim={c} />
              </li>
            ))}
          </ul>
        </section>
      )}
      {(diff.contradictions?.length ?? 0) > 0 && (
        <section data-diff-section="contradictions">
          <h3>
            {t('section.contradictions')} <span className="diff-count">{diff.contradictions!.length}</span>
          </h3>
          <ul>
            {diff.contradictions!.map((c) => (
              <li key={`x${c.claim.id}`}>
                {c.claim.proposition} <span className="diff-label">{t('conflicts_with')}</span> “{c.conflicts_with.proposition}” —{' '}
                <Reference claim={c.conflicts_with} />
              </li>
            ))}
          </ul>
        </section>
      )}
    </div>
  );
}

export function MemoryDiffStrip({ meetingId }: { meetingId: string }) {
  const t = useTranslations('memoryDiff');
  const pendingInARow = useRef(0);
  const [open, setOpen] = useState(false);
  const { data, error, refetch } = useApiData<MemoryDiffData>(
    diffKey(meetingId),
    () => apiClient.memory.memoryMeetingsDiffRetrieve(meetingId) as Promise<MemoryDiffData>,
    {
      refetchOnWindowFocus: false,
      onSuccess: (answer) => {
        pendingInARow.current = answer.status === 'extraction_pending' ? pendingInARow.current + 1 : 0;
      },
      refreshInterval: (answer) => diffPollInterval(answer?.status, pendingInARow.current),
    },
  );
  if (!data || data.status !== 'ready' || diffCount(data) === 0) return null;
  return (
    <div className="diff-strip" data-memory-diff="">
      <div className="diff-strip-head">
        <span className="diff-strip-title">{t('strip_title')}</span>
        <button type="button" className="btn btn-ghost btn-sm" onClick={() => setOpen(true)} data-diff-show-all="">
          {t('show_all', { count: diffCount(data) })}
        </button>
      </div>
      <ul className="diff-strip-items">
        {stripItems(data).map((item, i) => (
          <li key={i} data-diff-item={item.kind}>
            {item.kind === 'contradiction' && (
              <>
                <AlertTriangle size={14} aria-hidden className="diff-warning" /> {item.claim.proposition}
              </>
            )}
            {item.kind === 'updated' && (
              <>
                <s>{item.old.proposition}</s> → {item.now.proposition}
              </>
            )}
            {(item.kind === 'resolved' || item.kind === 'new_claim') && item.claim.proposition}
            {item.kind === 'new_entity' && <EntityLink entity={item.entity} />}
          </li>
        ))}
      </ul>
      <Dialog open={open} onOpenChange={setOpen} title={t('strip_title')} size="wide" data-diff-dialog="">
        <DiffDialogBody diff={data} failed={Boolean(error)} onRetry={() => void refetch()} />
      </Dialog>
    </div>
  );
}
