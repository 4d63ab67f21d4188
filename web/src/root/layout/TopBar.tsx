/**
 * The navigation bar: the logo home, back and forward in the desktop shell, then at the right the update
 * button, the upload button and the recording controls (outside the shell a download offer instead). In
 * the shell the bar is a window drag region. On small screens a header with a menu button stands in its
 * place and opens the sidebar as a sheet.
 */
import { ArrowLeft, ArrowRight, Download, MenuIcon } from '../../components/icons';
import { isDesktopShell } from '../../bridge';
import { CompanyLogo } from '../../components/brand/CompanyLogo';
import { AppLink } from '../../components/navigation/AppLink';
import { useTranslations } from '../LocaleProvider';
import { UpdateButton } from '../version/UpdateButton';
import { marketingUrl, openExternalLogged } from './externalLinks';
import { TopBarRecordingControls, TopBarUploadButton } from './topBarSlots';

const DRAG = { 'data-drag-region': '' };

export function TopBar({ onOpenMenu }: { onOpenMenu: () => void }) {
  const t = useTranslations('menu');
  const tc = useTranslations('common');
  const desktop = isDesktopShell();
  return (
    <header className="topbar" {...(desktop ? DRAG : {})} data-topbar="">
      <button type="button" className="icon-btn topbar-menu-button" aria-label={t('navigation.open_menu')} onClick={onOpenMenu}>
        <MenuIcon size={20} aria-hidden />
      </button>
      <AppLink href="/" className="topbar-logo">
        <CompanyLogo />
      </AppLink>
      {desktop && (
        <div className="topbar-history">
          <button type="button" className="icon-btn" aria-label={t('navigation.back')} title={t('navigation.back')} onClick={() => window.history.back()}>
            <ArrowLeft size={18} aria-hidden />
          </button>
          <button
            type="button"
            className="icon-btn"
            aria-label={t('navigation.forward')}
            title={t('navigation.forward')}
            onClick={() => window.history.forward()}
          >
            <ArrowRight size={18} aria-hidden />
          </button>
        </div>
      )}
      <div className="topbar-spacer" />
      <div className="topbar-actions">
        <UpdateButton className="topbar-update" />
        <TopBarUploadButton />
        {desktop ? (
          <TopBarRecordingControls />
        ) : (
          <button type="button" className="btn btn-primary btn-sm" onClick={() => openExternalLogged(marketingUrl('downloadDesktop'))}>
            <Download size={16} aria-hidden />
            {tc('download_desktop_app')}
          </button>
        )}
      </div>
    </header>
  );
}
