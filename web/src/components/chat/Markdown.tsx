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

/** An entity's profile: headings one level lower (the page has its own first-level heading), links as text. */
const profileComponents: Components = {
  ...richComponents,
  h1: ({ node: _node, ...props }) => <h2 {...props} />,
  h2: ({ node: _node, ...props }) => <h3 {...props} />,
  h3: ({ node: _node, ...props }) => <h4 {...props} />,
  h4: ({ node: _node, ...props }) => <h5 {...props} />,
  h5: ({ node: _node, ...props }) => <h6 {...props} />,
  a: ({ children }) => <>{children}</>,
};

const plugins: ComponentProps<typeof ReactMarkdown>['remarkPlugins'] = [remarkGfm, remarkBreaks];

export function Markdown({ text, plain = false, variant }: { text: string; plain?: boolean; variant?: 'profile' }) {
  const components = variant === 'profile' ? profileComponents : plain ? plainComponents : richComponents;
  return (
    <ReactMarkdown remarkPlugins={plugins} components={components}>
      {text}
    </ReactMarkdown>
  );
}
