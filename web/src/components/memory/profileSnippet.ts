/**
 * One line of an entity's Markdown profile: headings and blank lines dropped, list markers and link
 * syntax stripped (link text kept), emphasis characters removed, white space collapsed, cut at 160
 * characters with "…".
 */
export const SNIPPET_LENGTH = 160;

export function profileSnippet(markdown: string | null | undefined, length = SNIPPET_LENGTH): string {
  if (!markdown) return '';
  const lines = markdown
    .split(/\r?\n/)
    .filter((line) => line.trim() !== '' && !/^\s*#{1,6}(\s|$)/.test(line))
    .map((line) => line.replace(/^\s*(?:[-*+]|\d+\.)\s+/, ''));
  const text = lines
    .join(' ')
    .replace(/!?\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/[*_`~]/g, '')
    .replace(/\s+/g, ' ')
    .trim();
  if (text.length <= length) return text;
  return `${text.slice(0, length).trimEnd()}…`;
}
