/**
 * Markdown of the assistant: GitHub tables, line breaks kept, links opening in a new browser tab
 * without a referrer, tables in a horizontally scrollable box. Raw HTML in the text is never rendered
 * as HTML, and unsafe link addresses are dropped by the renderer.
 */
import type { ComponentProps } from 'react';
import ReactMarkdown, { type Components } from 'react-markdown';
import remarkBreaks from 'remark-breaks';
import remarkGfm from 'remark-gfm';

const richComponents: Components = {
  a: ({ node: _node, ...props }) => <a {...props} target="_blank" rel="noopener noreferrer" />,
  table: ({ node: _node, ...props }) => (
    <div className="chat-md-table">
      <table {...props} />
    </div>
  ),
};

/** In the thinking trace: headings as plain paragraphs and links as their text. */
const plainComponents: Components = {
  ...richComponents,
  h1: ({ node: _node, ...props }) => <p {...props} />,
  h2: ({ node: _node, ...props }) => <p {...props} />,
  h3: ({ node: _node, ...props }) => <p {...props} />,
  h4: ({ node: _node, ...props }) => <p {...props} />,
  h5: ({ node: _node, ...props }) => <p {...props} />,
  h6: ({ node: _node, ...props }) => <p {...props} />,
  a: ({ children }) => <>{children}</>,
};

const plugins: ComponentProps<typeof ReactMarkdown>['remarkPlugins'] = [remarkGfm, remarkBreaks];

export function Markdown({ text, plain = false }: { text: string; plain?: boolean }) {
  return (
    <ReactMarkdown remarkPlugins={plugins} components={plain ? plainComponents : richComponents}>
      {text}
    </ReactMarkdown>
  );
}
