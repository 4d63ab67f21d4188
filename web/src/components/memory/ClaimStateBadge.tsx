/** A claim's state as a coloured badge; a state the catalog does not know shows its raw text on grey. */
import { useTranslations } from '../../root/LocaleProvider';
import { Badge, type BadgeTone } from '../badge/Badge';

export const CLAIM_STATE_TONES: Readonly<Record<string, BadgeTone>> = {
  open: 'blue',
  overdue: 'red',
  unconfirmed: 'amber',
  fulfilled: 'green',
  active: 'green',
};

export function ClaimStateBadge({ state }: { state: string }) {
  const t = useTranslations('openLoops');
  const tone = Object.hasOwn(CLAIM_STATE_TONES, state) ? CLAIM_STATE_TONES[state]! : null;
  return (
    <Badge tone={tone ?? 'grey'} data-claim-state={state}>
      {tone ? t(`state.${state as 'open'}`) : state}
    </Badge>
  );
}
