/**
 * The two feature flags of the ask surfaces, read from the signed-in user's record: the desktop
 * additions (context polling, the context chip, the screenshot button, collapse to panel) are on unless
 * `ask_pexalo_panel` is exactly false; answers stream only when `ask_pexalo_streaming` is exactly true.
 */
import type { CurrentUser } from '../../lib/api/types';
import { askPanelRestricted } from '../../root/layout/navigation';

export interface AskFeatures {
  panel: boolean;
  streaming: boolean;
}

export function askFeatures(user: Pick<CurrentUser, 'feature_flags'> | undefined | null): AskFeatures {
  return { panel: !askPanelRestricted(user), streaming: user?.feature_flags?.ask_pexalo_streaming === true };
}
