/**
 * The microphone picker of a running recording: a button that doubles as a live level meter (a grey
 * microphone with a brand-orange one filled from the bottom) and opens the list of microphones, the system
 * default first. Choosing an entry moves the running recording to that microphone.
 */
import { ChevronDown, Mic } from '../../components/icons';
import { Menu, MenuCheckItem, MenuContent, MenuTrigger } from '../../components/menu/Menu';
import { useTranslations } from '../LocaleProvider';
import { METER_ICON_PX, micDisplayName, micDrawnFill, useMicDevices } from './useMicDevices';

export interface MicSelectorProps {
  isRecording: boolean;
  isPaused?: boolean;
  dropdownDirection?: 'up' | 'down';
  iconOnly?: boolean;
}

export function MicSelector({ isRecording, isPaused = false, dropdownDirection = 'up', iconOnly = false }: MicSelectorProps) {
  const t = useTranslations('recording');
  const mic = useMicDevices(isRecording);
  const fill = micDrawnFill(mic.micLevel, isPaused);
  const label = mic.isSwitching ? t('mic_switching') : mic.displayName || t('mic_system_default');
  const hasDevices = mic.devices.length > 0;
  const defaultLabel = mic.defaultMicName
    ? t('mic_system_default_with_name', { name: micDisplayName(mic.defaultMicName) })
    : t('mic_system_default');

  return (
    <Menu onOpenChange={(open) => open && void mic.refreshDevices()}>
      <MenuTrigger asChild>
        <button
          type="button"
          className={`mic-selector${iconOnly ? ' mic-selector-icon-only' : ''}`}
          disabled={mic.isSwitching || !hasDevices}
          aria-label={label}
          title={iconOnly ? label : undefined}
          data-mic-selector=""
        >
          <span className="mic-meter" data-fill={fill.toFixed(3)}>
            <Mic size={METER_ICON_PX} className="mic-meter-base" aria-hidden />
            <span className="mic-meter-level" style={{ clipPath: `inset(${((1 - fill) * 100).toFixed(2)}% 0 0 0)` }}>
              <Mic size={METER_ICON_PX} aria-hidden />
            </span>
          </span>
          {!iconOnly && <span className="mic-selector-label">{label}</span>}
          {!iconOnly && hasDevices && <ChevronDown size={14} className="mic-selector-chevron" aria-hidden />}
        </button>
      </MenuTrigger>
      <MenuContent className="mic-selector-list" side={dropdownDirection === 'down' ? 'bottom' : 'top'} align="end">
        <MenuCheckItem checked={mic.selectedMic === null} onSelect={() => void mic.switchMic(null)} data-mic-entry="default">
          {defaultLabel}
        </MenuCheckItem>
        {mic.devices.map((device) => (
          <MenuCheckItem key={device} checked={mic.selectedMic === device} onSelect={() => void mic.switchMic(device)} data-mic-entry={device}>
            {micDisplayName(device)}
          </MenuCheckItem>
        ))}
      </MenuContent>
    </Menu>
  );
}
