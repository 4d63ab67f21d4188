/**
 * Copying a meeting's summary: HTML (the Markdown rendered with its line breaks) and plain text, both
 * without the parenthesised groups that hold a time stamp; the button shows a check mark for 2 s.
 */
import { useState } from 'react';
import { Markdown } from '../chat/Markdown';
import { copyToClipboard, escapeHtml } from '../chat/copy';
import { Check, Copy } from '../icons';
import { useTranslations } from '../../root/LocaleProvider';
import { stripTimeStampGroups } from './transcriptModel';

export const COPIED_MS = 2000;

/** The summary's HTML for the clipboard: the Markdown rendered with its line breaks (the raw text on failure). */
export async function summaryHtml(text: string): Promise<string> {
  try {
    const { renderToStaticMarkup } = await import('react-dom/server');
    return renderToStaticMarkup(<Markdown text={text} />);
  } catch (e) {
    console.error('[MeetingSummary] converting the summary failed:', e);
    return `<p>${escapeHtml(text)}</p>`;
  }
}

export function CopySummaryButton({ summary }: { summary: string }) {
  const t = useTranslations('meeting');
  const [copied, setCopied] = useState(false);
  const copy = async () => {
    const text = stripTimeStampGroups(summary);
    if (await copyToClipboard(await summaryHtml(text), text)) {
      setCopied(true);
      setTimeout(() => setCopied(false), COPIED_MS);
    }
  };
  const label = copied ? t('detail.summary.copied') : t('detail.summary.copy');
  return (
    <button type="button" className="icon-btn" title={label} aria-label={label} onClick={() => void copy()} data-copy-summary={copied ? 'copied' : ''}>
      {copied ? <Check size={16} aria-hidden /> : <Copy size={16} aria-hidden />}
    </button>
  );
}
