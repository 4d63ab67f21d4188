/**
 * A meeting's summary as Markdown (four heading levels, paragraphs, lists, bold, italic, quotes, code;
 * raw HTML never rendered): every time stamp inside a parenthesised group is a button that asks for
 * that moment of the transcript, and, when an entity table is given, known names in the running text
 * are entity links.
 */
import { Children, useMemo, useRef, type ComponentProps, type ReactNode } from 'react';
import ReactMarkdown, { type Components } from 'react-markdown';
import remarkBreaks from 'remark-breaks';
import remarkGfm from 'remark-gfm';
import { EntityLink } from '../memory/EntityLink';
import type { EntityMatcher } from './entityMarks';
import { splitTimeStamps } from './transcriptModel';

export interface SummaryMarkdownProps {
  text: string;
  onTimeStamp: (stamp: string) => void;
  /** Names to link; none on the shared page. */
  entities?: EntityMatcher | null;
  /** Accessible name of a time-stamp button. */
  stampLabel?: (stamp: string) => string;
}

const plugins: ComponentProps<typeof ReactMarkdown>['remarkPlugins'] = [remarkGfm, remarkBreaks];

export function SummaryMarkdown({ text, onTimeStamp, entities, stampLabel }: SummaryMarkdownProps) {
  const latest = useRef({ onTimeStamp, stampLabel });
  latest.current = { onTimeStamp, stampLabel };
  const components = useMemo(() => summaryComponents(entities ?? null, latest), [entities]);
  return (
    <div className="summary-markdown markdown-body" data-summary="">
      <ReactMarkdown remarkPlugins={plugins} components={components}>
        {text}
      </ReactMarkdown>
    </div>
  );
}

type Latest = { current: Pick<SummaryMarkdownProps, 'onTimeStamp' | 'stampLabel'> };

function summaryComponents(entities: EntityMatcher | null, latest: Latest): Components {
  const markText = (value: string, withEntities: boolean): ReactNode[] =>
    splitTimeStamps(value).flatMap((piece, i) => {
      if ('stamp' in piece) {
        return [
          <button
            key={`s${i}`}
            type="button"
            className="summary-stamp"
            data-time-stamp={piece.stamp}
            aria-label={latest.current.stampLabel?.(piece.stamp)}
            onClick={() => latest.current.onTimeStamp(piece.stamp)}
          >
            {piece.stamp}
          </button>,
        ];
      }
      if (!withEntities || !entities) return [piece.text];
      return entities.split(piece.text).map((part, j) =>
        typeof part === 'string' ? part : <EntityLink key={`e${i}-${j}`} entity={part.entity}>{part.text}</EntityLink>,
      );
    });

  const mark = (children: ReactNode, withEntities: boolean): ReactNode =>
    Children.map(children, (child) => {
      if (typeof child === 'string') return <>{markText(child, withEntities)}</>;
      return child;
    });

  // Text inside these elements gets both kinds of marks; headings only time stamps.
  const marked = (Tag: 'p' | 'li' | 'strong' | 'em' | 'blockquote', withEntities = true) =>
    function Marked({ node: _node, children, ...props }: ComponentProps<typeof Tag> & { node?: unknown }) {
      return <Tag {...(props as object)}>{mark(children, withEntities)}</Tag>;
    };
  const heading = (Tag: 'h1' | 'h2' | 'h3' | 'h4') =>
    function Heading({ node: _node, children, ...props }: ComponentProps<typeof Tag> & { node?: unknown }) {
      return <Tag {...(props as object)}>{mark(children, false)}</Tag>;
    };

  return {
    p: marked('p'),
    li: marked('li'),
    strong: marked('strong'),
    em: marked('em'),
    blockquote: marked('blockquote'),
    h1: heading('h1'),
    h2: heading('h2'),
    h3: heading('h3'),
    h4: heading('h4'),
    h5: heading('h4'),
    h6: heading('h4'),
    a: ({ node: _node, ...props }) => <a {...props} target="_blank" rel="noopener noreferrer" />,
  };
}

