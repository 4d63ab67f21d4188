/** The starting-point picker of a new template: a blank template or one of the presets, with a preview. */
import { StartingPointPicker, type PickerGroup } from '../../components/starting-point-picker/StartingPointPicker';
import { useTranslations } from '../../root/LocaleProvider';
import { navigate } from '../../root/router';
import { PRESET_GROUPS, PRESETS, findPreset } from './presets';

const BLANK = 'blank';
type PresetKey = 'client_discovery';

export function TemplatePickerDialog({ open, onOpenChange }: { open: boolean; onOpenChange: (open: boolean) => void }) {
  const t = useTranslations('templates');
  const groups: PickerGroup[] = [
    { key: BLANK, title: t('picker.groups.blank'), options: [{ key: BLANK, emoji: '📄', name: t('picker.blank_name') }] },
    ...PRESET_GROUPS.map((group) => ({
      key: group,
      title: t(`picker.groups.${group}`),
      options: PRESETS.filter((p) => p.group === group).map((p) => ({ key: p.key, emoji: p.emoji, name: t(`presets.${p.key as PresetKey}.name`) })),
    })),
  ];
  return (
    <StartingPointPicker
      open={open}
      onOpenChange={onOpenChange}
      title={t('picker.title')}
      description={t('picker.description')}
      optionsLabel={t('picker.options_label')}
      cancelLabel={t('picker.cancel')}
      groups={groups}
      confirmLabel={(option) => (option.key === BLANK ? t('picker.start_blank') : t('picker.use_template'))}
      onConfirm={(option) => navigate(option.key === BLANK ? '/templates/new' : `/templates/new?preset=${encodeURIComponent(option.key)}`)}
      data-template-picker=""
      renderPreview={(option) => {
        const preset = findPreset(option.key);
        if (!preset) {
          return (
            <>
              <h3>{t('template_name')}</h3>
              <p className="picker-placeholder">{t('template_name_placeholder')}</p>
              <h3>{t('picker.preview_instructions')}</h3>
              <p className="picker-placeholder">{t('template_description_placeholder')}</p>
              <h3>{t('picker.preview_sections')}</h3>
              <p className="picker-placeholder">+ {t('add_section')}</p>
            </>
          );
        }
        const key = preset.key as PresetKey;
        return (
          <>
            <h3>{t('picker.preview_instructions')}</h3>
            <p>{t(`presets.${key}.description`)}</p>
            <h3>{t('picker.preview_sections')}</h3>
            <ol className="picker-sections">
              {preset.sections.map((section) => (
                <li key={section}>
                  <strong>{t(`presets.${key}.sections.${section as 'goals'}.title` as never)}</strong>
                  <span>{t(`presets.${key}.sections.${section as 'goals'}.description` as never)}</span>
                </li>
              ))}
            </ol>
          </>
        );
      }}
    />
  );
}
