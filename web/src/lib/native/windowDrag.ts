/**
 * Moving a window by its drag regions (elements marked `data-drag-region`): a primary-button press on a
 * region, away from its buttons, links and fields, that then moves 5 px or more on either axis hands
 * the move to the window manager once. A press that moves less stays a click.
 */
import { invoke, isDesktopShell } from '../../bridge';

export const DRAG_REGION_ATTRIBUTE = 'data-drag-region';
export const DRAG_THRESHOLD_PX = 5;
export const START_DRAGGING_COMMAND = 'plugin:window|start_dragging';

const INTERACTIVE = 'button, a, input, textarea, select, [contenteditable=""], [contenteditable="true"]';

/** True when a press on `target` may move the window. */
export function startsInDragRegion(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  const region = target.closest(`[${DRAG_REGION_ATTRIBUTE}]`);
  if (!region) return false;
  const control = target.closest(INTERACTIVE);
  return control === null || !region.contains(control) || control === region;
}

/** Installs the listeners on `doc` (inside the shell only); answers their removal. */
export function installWindowDrag(doc: Document = document): () => void {
  if (!isDesktopShell()) return () => {};
  let press: { x: number; y: number } | null = null;
  const down = (event: MouseEvent) => {
    press = event.button === 0 && startsInDragRegion(event.target) ? { x: event.screenX, y: event.screenY } : null;
    // No text selection and no image drag out of a drag region: the move is the window's.
    if (press) event.preventDefault();
  };
  const move = (event: MouseEvent) => {
    if (!press || (event.buttons & 1) === 0) {
      press = null;
      return;
    }
    if (Math.abs(event.screenX - press.x) < DRAG_THRESHOLD_PX && Math.abs(event.screenY - press.y) < DRAG_THRESHOLD_PX) return;
    press = null;
    invoke(START_DRAGGING_COMMAND).catch((error: unknown) => console.error('[WindowDrag] Failed to start dragging:', error));
  };
  const up = () => {
    press = null;
  };
  doc.addEventListener('mousedown', down, true);
  doc.addEventListener('mousemove', move, true);
  doc.addEventListener('mouseup', up, true);
  return () => {
    doc.removeEventListener('mousedown', down, true);
    doc.removeEventListener('mousemove', move, true);
    doc.removeEventListener('mouseup', up, true);
  };
}
