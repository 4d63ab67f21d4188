/**
 * The sidebar's footer: the user's initial, name and e-mail, opening the account menu (settings, team for
 * administrators, templates when the graph replaces the sidebar's entry, legal pages, feedback, sign-out).
 */
import { ChevronsUpDown, FileText, LayoutTemplate, LogOut, MessageSquareHeart, Settings, Shield, Users } from '../../components/icons';
import type { ReactNode } from 'react';
import type { CurrentUser } from '../../lib/api/types';
import { dropAllWithoutRefetch } from '../../lib/data';
import { Menu, MenuContent, MenuItem, MenuSeparator, MenuTrigger } from '../../components/menu/Menu';
import { useAuth } from '../auth';
import { useTranslations } from '../LocaleProvider';
import { navigate } from '../router';
import { feedbackMailto, marketingUrl, openExternalLogged } from './externalLinks';
import { accountMenuItems, type AccountMenuItem } from './navigation';

export function initialOf(name: string | null | undefined): string {
  const first = name?.trim().charAt(0);
  return first ? first.toLocaleUpperCase() : 'U';
}

const ICONS: Record<Exclude<AccountMenuItem, { kind: 'divider' }>['key'], ReactNode> = {
  settings: <Settings size={16} />,
  team: <Users size={16} />,
  templates: <LayoutTemplate size={16} />,
  privacy_policy: <Shield size={16} />,
  terms_of_service: <FileText size={16} />,
  share_feedback: <MessageSquareHeart size={16} />,
  sign_out: <LogOut size={16} />,
};

/** Signs out through the window's sign-in state and drops every cached record without fetching again. */
export async function signOutFromMenu(logout: () => Promise<void>): Promise<void> {
  try {
    await logout();
    await dropAllWithoutRefetch();
  } catch (error) {
    console.error('Sign out failed:', error);
    await dropAllWithoutRefetch();
    navigate('/login');
  }
}

export function AccountMenu({ user }: { user: CurrentUser | undefined }) {
  const t = useTranslations('menu');
  const tc = useTranslations('common');
  const { logout } = useAuth();

  const choose = (item: AccountMenuItem) => {
    switch (item.kind) {
      case 'link':
        navigate(item.href);
        return;
      case 'external':
        openExternalLogged(
          item.key === 'privacy_policy' ? marketingUrl('privacy') : item.key === 'terms_of_service' ? marketingUrl('terms') : feedbackMailto(),
        );
        return;
      case 'sign_out':
        void signOutFromMenu(logout);
        return;
    }
  };

  return (
    <Menu>
      <MenuTrigger asChild>
        <button type="button" className="account-trigger" data-account-menu-trigger="">
          <span className="avatar" aria-hidden>
            {initialOf(user?.name)}
          </span>
          <span className="account-text">
            <span className="account-name">{user?.name || tc('loading')}</span>
            <span className="account-email">{user?.email || tc('loading')}</span>
          </span>
          <ChevronsUpDown size={16} className="account-chevron" aria-hidden />
        </button>
      </MenuTrigger>
      <MenuContent side="top" align="start" className="account-menu" data-account-menu="">
        {accountMenuItems(user).map((item, index) =>
          item.kind === 'divider' ? (
            <MenuSeparator key={`divider-${index}`} />
          ) : (
            <MenuItem
              key={item.key}
              icon={ICONS[item.key]}
              destructive={item.kind === 'sign_out'}
              data-menu-entry={item.key}
              onSelect={() => choose(item)}
            >
              {t(`account_dropdown.${item.key}`)}
            </MenuItem>
          ),
        )}
      </MenuContent>
    </Menu>
  );
}
