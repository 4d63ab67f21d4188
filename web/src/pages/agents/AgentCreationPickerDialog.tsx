/**
 * The starting-point picker of a new agent: a blank agent or one of the starters, grouped, with a
 * preview of the chosen one. Starters that need an integration the user has not connected are shown
 * locked (or left out when the registry does not know the integration at all).
 */
import { useMemo } from 'react';
import { AppLink } from '../../components/navigation/AppLink';
import { StartingPointPicker, type PickerGroup, type PickerOption } from '../../components/starting-point-picker/StartingPointPicker';
import { useTranslations } from '../../root/LocaleProvider';
import { navigate } from '../../root/router';
import { useIntegrationRegistry } from './agentsData';
import { integrationName, STARTER_GROUPS, STARTERS, starterAvailability } from './starters';

const BLANK = 'blank';

export function AgentCreationPickerDialog({ open, onOpenChange }: { open: boolean; onOpenChange: (open: boolean) => void }) {
  const t = useTranslations('agents');
  const registry = useIntegrationRegistry();

  const groups = useMemo((): PickerGroup[] => {
    const failed = Boolean(registry.error);
    const starterGroups = STARTER_GROUPS.map((group) => ({
      key: group,
      title: t(`picker.groups.${group}`),
      options: STARTERS.filter((starter) => starter.group === group)
        .map((starter) => ({ starter, availability: starterAvailability(starter, registry.data, failed) }))
        .filter(({ availability }) => availability !== 'hidden')
        .map(({ starter, availability }): PickerOption => {
          const unavailable = availability === 'unavailable';
          return {
            key: starter.key,
            emoji: starter.emoji,
            name: t(`starters.${starter.key as 'meeting_recap'}.name`),
            unavailable,
            ...(unavailable && starter.requires ? { note: t('picker.requires_integration', { integration: integrationName(starter.requires, registry.data) }) } : {}),
          };
        }),
    })).filter((g) => g.options.length > 0);
    return [{ key: BLANK, title: t('picker.groups.blank'), options: [{ key: BLANK, emoji: '📄', name: t('picker.blank_name') }] }, ...starterGroups];
  }, [registry.data, registry.error, t]);

  const requirement = (key: string) => {
    const starter = STARTERS.find((s) => s.key === key);
    return starter?.requires ? integrationName(starter.requires, registry.data) : undefined;
  };

  return (
    <StartingPointPicker
      open={open}
      onOpenChange={onOpenChange}
      title={t('picker.title')}
      description={t('picker.description')}
      optionsLabel={t('picker.options_label')}
      cancelLabel={t('picker.cancel')}
      groups={groups}
      confirmLabel={(option) => (option.key === BLANK ? t('picker.start_blank') : t('picker.use_agent'))}
      onConfirm={(option) => navigate(option.key === BLANK ? '/agents/new' : `/agents/new?preset=${encodeURIComponent(option.key)}`)}
      data-agent-picker=""
      renderPreview={(option) => {
        const isBlank = option.key === BLANK;
        const integration = option.unavailable ? requirement(option.key) : undefined;
        return (
          <>
            <h3>{t('picker.preview_trigger')}</h3>
            <p>{isBlank ? t('picker.blank_trigger_hint') : t(`starters.${option.key as 'meeting_recap'}.trigger`)}</p>
            <h3>{t('picker.preview_action')}</h3>
            <p className="picker-preview-action">{isBlank ? t('picker.blank_action_hint') : t(`starters.${option.key as 'meeting_recap'}.action`)}</p>
            {integration && (
              <div className="picker-notice" data-picker-notice="">
                <p>{t('picker.integration_notice', { integration })}</p>
                <AppLink href="/settings?tab=integrations" className="btn btn-outline btn-sm" onClick={() => onOpenChange(false)}>
                  {t('picker.connect_integration')}
                </AppLink>
              </div>
            )}
          </>
        );
      }}
    />
  );
}
