/**
 * The starting-point picker of a new agent: a blank agent or one of the starters, grouped, with a
 * preview of the chosen one. Starters that need an integration the user has not connected are shown
 * locked (or left out when the registry does not know the integration at all).
 */
import { useEffect, useMemo, useState } from 'react';
import { Dialog } from '../../components/dialog/Dialog';
import { Lock } from '../../components/icons';
import { AppLink } from '../../components/navigation/AppLink';
import { useTranslations } from '../../root/LocaleProvider';
import { navigate } from '../../root/router';
import { useIntegrationRegistry } from './agentsData';
import { integrationName, STARTER_GROUPS, STARTERS, starterAvailability, type Starter } from './starters';

interface PickerOption {
  key: string;
  emoji: string;
  starter?: Starter;
  unavailable: boolean;
  integration?: string;
}

const BLANK = 'blank';

export function AgentCreationPickerDialog({ open, onOpenChange }: { open: boolean; onOpenChange: (open: boolean) => void }) {
  const t = useTranslations('agents');
  const registry = useIntegrationRegistry();
  const [selected, setSelected] = useState(BLANK);

  useEffect(() => {
    if (open) setSelected(BLANK);
  }, [open]);

  const groups = useMemo(() => {
    const failed = Boolean(registry.error);
    return STARTER_GROUPS.map((group) => ({
      group,
      options: STARTERS.filter((starter) => starter.group === group)
        .map((starter) => ({ starter, availability: starterAvailability(starter, registry.data, failed) }))
        .filter(({ availability }) => availability !== 'hidden')
        .map(
          ({ starter, availability }): PickerOption => ({
            key: starter.key,
            emoji: starter.emoji,
            starter,
            unavailable: availability === 'unavailable',
            ...(starter.requires ? { integration: integrationName(starter.requires, registry.data) } : {}),
          }),
        ),
    })).filter((g) => g.options.length > 0);
  }, [registry.data, registry.error]);

  const options = [{ key: BLANK, emoji: '📄', unavailable: false } as PickerOption, ...groups.flatMap((g) => g.options)];
  const current = options.find((o) => o.key === selected) ?? options[0]!;
  const isBlank = current.key === BLANK;
  const title = isBlank ? t('picker.blank_name') : t(`starters.${current.key as 'meeting_recap'}.name`);

  const confirm = () => {
    if (current.unavailable) return;
    onOpenChange(false);
    navigate(isBlank ? '/agents/new' : `/agents/new?preset=${encodeURIComponent(current.key)}`);
  };

  const optionButton = (option: PickerOption) => {
    const name = option.key === BLANK ? t('picker.blank_name') : t(`starters.${option.key as 'meeting_recap'}.name`);
    return (
      <button
        key={option.key}
        type="button"
        role="option"
        aria-selected={option.key === current.key}
        className={`picker-option${option.key === current.key ? ' is-selected' : ''}${option.unavailable ? ' is-unavailable' : ''}`}
        onClick={() => setSelected(option.key)}
        onDoubleClick={confirm}
        data-picker-option={option.key}
      >
        <span className="picker-emoji" aria-hidden>
          {option.emoji}
        </span>
        <span className="picker-option-text">
          <span className="picker-option-name">{name}</span>
          {option.unavailable && option.integration && (
            <span className="picker-option-note">{t('picker.requires_integration', { integration: option.integration })}</span>
          )}
        </span>
        {option.unavailable && <Lock size={14} className="picker-lock" aria-hidden />}
      </button>
    );
  };

  return (
    <Dialog
      open={open}
      onOpenChange={onOpenChange}
      size="wide"
      title={t('picker.title')}
      description={t('picker.description')}
      data-agent-picker=""
      actions={
        <>
          <button type="button" className="btn btn-ghost" onClick={() => onOpenChange(false)}>
            {t('picker.cancel')}
          </button>
          <button type="button" className="btn btn-primary" disabled={current.unavailable} onClick={confirm} data-picker-confirm="">
            {isBlank ? t('picker.start_blank') : t('picker.use_agent')}
          </button>
        </>
      }
    >
      <div className="picker-body">
        <div className="picker-list" role="listbox" aria-label={t('picker.options_label')}>
          <div className="picker-group">
            <p className="picker-group-title">{t('picker.groups.blank')}</p>
            {optionButton(options[0]!)}
          </div>
          {groups.map(({ group, options: groupOptions }) => (
            <div key={group} className="picker-group" data-picker-group={group}>
              <p className="picker-group-title">{t(`picker.groups.${group}`)}</p>
              {groupOptions.map(optionButton)}
            </div>
          ))}
        </div>
        <div className="picker-preview" data-picker-preview={current.key}>
          <p className="picker-preview-title">
            <span aria-hidden>{current.emoji}</span> {title}
          </p>
          <h3>{t('picker.preview_trigger')}</h3>
          <p>{isBlank ? t('picker.blank_trigger_hint') : t(`starters.${current.key as 'meeting_recap'}.trigger`)}</p>
          <h3>{t('picker.preview_action')}</h3>
          <p className="picker-preview-action">{isBlank ? t('picker.blank_action_hint') : t(`starters.${current.key as 'meeting_recap'}.action`)}</p>
          {current.unavailable && current.integration && (
            <div className="picker-notice" data-picker-notice="">
              <p>{t('picker.integration_notice', { integration: current.integration })}</p>
              <AppLink href="/settings?tab=integrations" className="btn btn-outline btn-sm" onClick={() => onOpenChange(false)}>
                {t('picker.connect_integration')}
              </AppLink>
            </div>
          )}
        </div>
      </div>
    </Dialog>
  );
}
