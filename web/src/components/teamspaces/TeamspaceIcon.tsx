/** A teamspace's symbol by its icon key; an unknown or absent key draws as "user-group". */
import {
  Beaker,
  Briefcase,
  ChartBar,
  Code,
  Compass,
  Flag,
  Heart,
  Lightbulb,
  Megaphone,
  Palette,
  Puzzle,
  Rocket,
  Star,
  Target,
  Users,
  Zap,
  type LucideIcon,
} from '../icons';

export const TEAMSPACE_ICON_KEYS = [
  'user-group',
  'briefcase',
  'rocket',
  'target',
  'lightbulb',
  'megaphone',
  'code',
  'palette',
  'chart-bar',
  'beaker',
  'flag',
  'star',
  'heart',
  'compass',
  'puzzle',
  'zap',
] as const;

export type TeamspaceIconKey = (typeof TEAMSPACE_ICON_KEYS)[number];
export const DEFAULT_TEAMSPACE_ICON: TeamspaceIconKey = 'user-group';

const SYMBOLS: Record<TeamspaceIconKey, LucideIcon> = {
  'user-group': Users,
  briefcase: Briefcase,
  rocket: Rocket,
  target: Target,
  lightbulb: Lightbulb,
  megaphone: Megaphone,
  code: Code,
  palette: Palette,
  'chart-bar': ChartBar,
  beaker: Beaker,
  flag: Flag,
  star: Star,
  heart: Heart,
  compass: Compass,
  puzzle: Puzzle,
  zap: Zap,
};

export function teamspaceIconKey(icon: string | null | undefined): TeamspaceIconKey {
  return (TEAMSPACE_ICON_KEYS as readonly string[]).includes(icon ?? '') ? (icon as TeamspaceIconKey) : DEFAULT_TEAMSPACE_ICON;
}

export function TeamspaceIcon({ icon, size = 16, className }: { icon: string | null | undefined; size?: number; className?: string }) {
  const Symbol = SYMBOLS[teamspaceIconKey(icon)];
  return <Symbol size={size} className={className} aria-hidden />;
}
