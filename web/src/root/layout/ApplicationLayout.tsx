/**
 * The frame of the main window's pages: the navigation bar, the sidebar (fixed on large screens, a sheet
 * on small ones) and the page in a scrolling card beside it. Pages marked without padding fill the card
 * edge to edge; the others get a padded, centred column. While mounted it follows the ask panel's
 * hand-over and keeps the native ask-panel restriction in step with the user's flags.
 */
import { X } from '../../components/icons';
import { useEffect, useState, type ReactNode } from 'react';
import { useCurrentUser } from '../../lib/data';
import { useTranslations } from '../LocaleProvider';
import { useLocation } from '../router';
import { useAskHandOver, useAskPanelRestriction } from './hooks';
import { Sidebar } from './Sidebar';
import { TopBar } from './TopBar';
import './layout.css';

export function ApplicationLayout({ padded = true, children }: { padded?: boolean; children: ReactNode }) {
  const tc = useTranslations('common');
  const { data: user, error } = useCurrentUser();
  const [sheetOpen, setSheetOpen] = useState(false);
  const { pathname, search } = useLocation();
  useAskHandOver();
  useAskPanelRestriction(user, error);

  useEffect(() => setSheetOpen(false), [pathname, search]);
  useEffect(() => {
    if (!sheetOpen) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') setSheetOpen(false);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [sheetOpen]);

  return (
    <div className="app-layout" data-app-layout="">
      <TopBar onOpenMenu={() => setSheetOpen(true)} />
      <aside className="app-sidebar" data-sidebar="">
        <Sidebar user={user} />
      </aside>
      {sheetOpen && (
        <div className="app-sheet-backdrop" onClick={() => setSheetOpen(false)}>
          <aside className="app-sheet" role="dialog" aria-modal="true" onClick={(event) => event.stopPropagation()}>
            <button type="button" className="icon-btn app-sheet-close" aria-label={tc('close')} onClick={() => setSheetOpen(false)}>
              <X size={18} aria-hidden />
            </button>
            <Sidebar user={user} onNavigate={() => setSheetOpen(false)} />
          </aside>
        </div>
      )}
      <div className="app-content">
        <div className={`app-card${padded ? ' app-card-padded' : ''}`} data-content-card="">
          {padded ? <div className="app-column">{children}</div> : children}
        </div>
      </div>
    </div>
  );
}
