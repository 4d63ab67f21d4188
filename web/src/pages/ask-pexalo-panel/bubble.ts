/** A click on the bubble toggles the panel only when it was not the end of a window move. */

export interface ScreenPoint {
  x: number;
  y: number;
}

/** Release points closer than this to the press (on both axes) make a click; farther ones a move. */
export const MOVE_THRESHOLD_PX = 5;

export function isToggleClick(press: ScreenPoint | null, release: ScreenPoint): boolean {
  return press !== null && Math.abs(release.x - press.x) < MOVE_THRESHOLD_PX && Math.abs(release.y - press.y) < MOVE_THRESHOLD_PX;
}
