/**
 * The header of the create and detail pages: the way back, the title (read-only forms carry a "view
 * only" badge), the subtitle, the more-options menu (duplicate; delete for the owner), the visibility
 * control, cancel and save.
 */
import { Badge } from '../../components/badge/Badge';
import { ArrowLeft, Copy, Ellipsis, Trash2 } from '../../components/icons';
import { Menu, MenuContent, MenuItem, MenuSeparator, MenuTrigger } from '../../components/menu/Menu';
import { AppLink } from '../../components/navigation/AppLink';
import type { TemplateVisibility } from '../../lib/api/types';
import { useTranslations } from '../../root/LocaleProvider';
import { TemplateVisibilityDropdown } from './TemplateVisibilityDropdown';

export type TemplateMode = 'create' | 'edit' | 'view';

export function TemplateHeader({
  mode,
  subtitle,
  visibility,
  onVisibilityChange,
  saving,
  onSave,
  onDuplicate,
  onDelete,
  deleting = false,
}: {
  mode: TemplateMode;
  subtitle?: string;
  visibility: TemplateVisibility;
  /** Absent: the visibility is shown read-only. */
  onVisibilityChange?: (visibility: TemplateVisibility) => void;
  saving: boolean;
  onSave: () => void;
  onDuplicate?: () => void;
  onDelete?: () => void;
  deleting?: boolean;
}) {
  const t = useTranslations('templates');
  const tm = useTranslations('menu');
  const title = mode === 'create' ? t('create_template_title') : mode === 'edit' ? t('edit_template') : t('view_template');
  return (
    <header className="template-header">
      <AppLink href="/templates" className="btn btn-ghost btn-sm template-back" data-template-back="">
        <ArrowLeft size={16} aria-hidden />
        {tm('templates')}
      </AppLink>
      <div className="template-title-row">
        <div>
          <h1 className="template-title">
            {title}
            {mode === 'view' && (
              <Badge tone="grey" className="template-view-badge" data-view-only="">
                {t('view_only')}
              </Badge>
            )}
          </h1>
          {subtitle && <p className="template-subtitle">{subtitle}</p>}
        </div>
        <div className="template-actions">
          {onDuplicate && (
            <Menu modal={false}>
              <MenuTrigger asChild>
                <button type="button" className="icon-btn" aria-label={t('more_options')} data-template-more="">
                  <Ellipsis size={18} aria-hidden />
                </button>
              </MenuTrigger>
              <MenuContent align="end">
                <MenuItem icon={<Copy size={16} aria-hidden />} onSelect={onDuplicate} data-template-duplicate="">
                  {t('duplicate_template')}
                </MenuItem>
                {onDelete && (
                  <>
                    <MenuSeparator />
                    <MenuItem icon={<Trash2 size={16} aria-hidden />} destructive disabled={deleting} onSelect={onDelete} data-template-delete="">
                      {deleting ? t('deleting') : t('delete_template')}
                    </MenuItem>
                  </>
                )}
              </MenuContent>
            </Menu>
          )}
          {mode !== 'view' && <TemplateVisibilityDropdown value={visibility} onChange={onVisibilityChange} />}
          {mode === 'view' ? (
            <AppLink href="/templates" className="btn btn-outline" data-template-view-back="">
              {t('back')}
            </AppLink>
          ) : (
            <>
              <AppLink href="/templates" className="btn btn-outline">
                {t('cancel')}
              </AppLink>
              <button type="button" className="btn btn-primary" disabled={saving} onClick={onSave} data-template-save="">
                {saving ? t('saving') : mode === 'create' ? t('create_template_title') : t('save_changes')}
              </button>
            </>
          )}
        </div>
      </div>
    </header>
  );
}
