/**
 * The thinking trace above an answer: collapsed by default; while the answer streams its toggle reads
 * the latest step, afterwards "Thought process". Without steps a streaming answer shows only a pulsing
 * label, a finished one nothing.
 */
import { ChevronRight } from 'lucide-react';
import { useId, useState } from 'react';
import type { ThinkingStep } from '../../lib/chat/runState';
import { formatArgValue, isToolStep, latestStepLabel, remainingArgs, toolStepLabel } from '../../lib/chat/thinking';
import { useTranslations } from '../../root/LocaleProvider';
import { Markdown } from './Markdown';

export function ThinkingTrace({ steps, active }: { steps: ThinkingStep[] | undefined; active: boolean }) {
  const tr = useTranslations('chat');
  const t = tr as unknown as (key: string, values?: Record<string, string | number>) => string;
  const [open, setOpen] = useState(false);
  const listId = useId();
  const list = steps ?? [];

  if (list.length === 0) {
    if (!active) return null;
    return (
      <div className="chat-thinking chat-thinking--pulse" role="status">
        {t('thinking_trace.thinking')}
      </div>
    );
  }

  const heading = active ? (latestStepLabel(list, t) ?? t('thinking_trace.thinking')) : t('thinking_trace.thought_process');
  return (
    <div className="chat-thinking">
      <button
        type="button"
        className={`chat-thinking__toggle${active ? ' chat-thinking--pulse' : ''}`}
        aria-expanded={open}
        aria-controls={listId}
        onClick={() => setOpen((o) => !o)}
      >
        <ChevronRight size={14} className={`chat-thinking__chevron${open ? ' is-open' : ''}`} aria-hidden />
        <span>{heading}</span>
      </button>
      {open && (
        <ol className="chat-thinking__steps" id={listId}>
          {list.map((step) =>
            isToolStep(step) ? (
              <li key={step.id} className="chat-thinking__step chat-thinking__step--tool">
                <span className="chat-thinking__label">{toolStepLabel(step, t)}</span>
                {remainingArgs(step).length > 0 && (
                  <dl className="chat-thinking__args">
                    {remainingArgs(step).map(([name, value]) => (
                      <div key={name}>
                        <dt>{name}</dt>
                        <dd>{formatArgValue(value)}</dd>
                      </div>
                    ))}
                  </dl>
                )}
              </li>
            ) : (
              <li key={step.id} className="chat-thinking__step chat-markdown">
                <Markdown text={step.text} plain />
              </li>
            ),
          )}
        </ol>
      )}
    </div>
  );
}
