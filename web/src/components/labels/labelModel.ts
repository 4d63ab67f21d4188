/**
 * Labels without drawing: the palette, a badge's tint, what the chooser's search offers, when an edit is
 * saved, and where the chooser and the label editor are placed inside the window.
 */

export interface Label {
  id: string | number;
  name: string;
  /** "#" and six hexadecimal digits. */
  color?: string | null;
}

export const LABELS_KEY = 'labels';

/** The colours of new and edited labels, in the order the editor shows them. */
export const LABEL_PALETTE = [
  '#ef4444',
  '#f97316',
  '#f59e0b',
  '#eab308',
  '#84cc16',
  '#22c55e',
  '#14b8a6',
  '#06b6d4',
  '#3b82f6',
  '#8b5cf6',
  '#ec4899',
  '#6b7280',
] as const;

export const FALLBACK_LABEL_COLOR = '#6B7280';

/** Whether a colour is one of the palette (compared without regard to case). */
export function isPaletteColor(color: string | null | undefined): boolean {
  return typeof color === 'string' && LABEL_PALETTE.some((c) => c === color.toLowerCase());
}

/** A random palette colour for a new label; the fallback grey when the palette gives none. */
export function randomLabelColor(random: () => number = Math.random): string {
  return LABEL_PALETTE[Math.floor(random() * LABEL_PALETTE.length)] ?? FALLBACK_LABEL_COLOR;
}

/** The tint of a badge: its colour with a border at about 19 % opacity, or null for the neutral grey. */
export function badgeTint(color: string | null | undefined): { color: string; background: string; borderColor: string } | null {
  if (!isPaletteColor(color)) return null;
  const c = (color as string).toLowerCase();
  return { color: c, background: `${c}14`, borderColor: `${c}30` };
}

const sameName = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

/** The labels whose name holds the search text (case-insensitive). */
export function searchLabels<L extends Label>(labels: readonly L[], search: string): L[] {
  const needle = search.trim().toLowerCase();
  return needle === '' ? [...labels] : labels.filter((l) => l.name.toLowerCase().includes(needle));
}

/** The name a "create" entry offers: the trimmed search, unless empty or the exact name of a label (any case). */
export function creatableName(labels: readonly Label[], search: string): string | null {
  const name = search.trim();
  if (name === '' || labels.some((l) => sameName(l.name, name))) return null;
  return name;
}

/** The change an edit saves, or null when there is nothing to save (a blank name saves nothing). */
export function labelEdit(label: Label, name: string, color: string | null | undefined): { name: string; color: string } | null {
  const trimmed = name.trim();
  if (trimmed === '') return null;
  const colorChanged = (color ?? '').toLowerCase() !== (label.color ?? '').toLowerCase();
  if (trimmed === label.name && !colorChanged) return null;
  return { name: trimmed, color: color ?? label.color ?? FALLBACK_LABEL_COLOR };
}

/** The selection after a toggle. */
export function toggled(ids: readonly Label['id'][], id: Label['id']): Label['id'][] {
  return ids.some((x) => String(x) === String(id)) ? ids.filter((x) => String(x) !== String(id)) : [...ids, id];
}

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
  width: number;
}

export const CHOOSER_WIDTH = 256;
export const EDITOR_WIDTH = 224;
export const EDITOR_HEIGHT = 200;
const GAP = 8;
const MARGIN = 16;

/** The chooser: 8 px below its trigger, left-aligned with it, moved left to keep 16 px from the right edge. */
export function chooserPosition(trigger: Box, viewportWidth: number): { left: number; top: number } {
  const left = Math.max(MARGIN, Math.min(trigger.left, viewportWidth - MARGIN - CHOOSER_WIDTH));
  return { left, top: trigger.bottom + GAP };
}

/**
 * The editor: 8 px right of its button; when that comes closer than 16 px to the right edge, 8 px left of
 * it; when that comes closer than 16 px to the left edge, centred horizontally 8 px below the button. Its
 * top keeps 16 px above the bottom edge for a 200 px height, and never goes above 16 px.
 */
export function editorPosition(button: Box, viewport: { width: number; height: number }): { left: number; top: number } {
  let left = button.right + GAP;
  let top = button.top;
  if (left + EDITOR_WIDTH > viewport.width - MARGIN) {
    left = button.left - GAP - EDITOR_WIDTH;
    if (left < MARGIN) {
      left = (viewport.width - EDITOR_WIDTH) / 2;
      top = button.bottom + GAP;
    }
  }
  top = Math.max(MARGIN, Math.min(top, viewport.height - MARGIN - EDITOR_HEIGHT));
  return { left, top };
}
