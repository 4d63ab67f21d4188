/** What the assistant does, in five lines, until the user dismisses it. */
import type { ReactNode } from 'react';
import { Check, X } from '../../components/icons';
import { useTranslations } from '../../root/LocaleProvider';

const LINES = ['automated_notes', 'hybrid_summaries', 'participant_recognition', 'custom_templates', 'crm_integrations'] as const;

/** `dismissLabel` names the close button (the home page's own by default); `children` follow the lines. */
export function IntroPanel({ onDismiss, dismissLabel, children }: { onDismiss: () => void; dismissLabel?: string; children?: ReactNode }) {
  const t = useTranslations('dashboard');
  return (
    <aside className="home-intro" aria-labelledby="home-intro-title">
      <button type="button" className="home-icon-button home-intro-dismiss" aria-label={dismissLabel ?? t('capabilities.dismiss_label')} onClick={onDismiss}>
        <X size={16} />
      </button>
      <div className="home-intro-preview" aria-hidden="true">
        <span className="home-intro-preview-line is-title" />
        <span className="home-intro-preview-line" />
        <span className="home-intro-preview-line is-short" />
        <span className="home-intro-preview-line" />
      </div>
      <h2 id="home-intro-title" className="home-intro-title">
        {t('capabilities.title')}
      </h2>
      <ul className="home-intro-lines">
        {LINES.map((line) => (
          <li key={line}>
            <Check size={16} aria-hidden="true" className="home-intro-check" />
            {t(`capabilities.${line}`)}
          </li>
        ))}
      </ul>
      {children}
    </aside>
  );
}
