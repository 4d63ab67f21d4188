/**
 * The home page's right-hand column: the introduction panel until the user dismisses it; then, on a
 * window of at least 1280 px, the chat unless the user closed it. Its width is the chat width the user
 * chose (default 384 px, at least 280, at most half the window).
 */
export const CAPABILITIES_DISMISSED = 'dismissedCapabilitiesPanel';
export const CHAT_DISMISSED = 'dismissedDashboardAskPexalo';
export const CHAT_WIDTH_KEY = 'dashboard-chat-panel-width';
export const DEFAULT_CHAT_WIDTH = 384;
export const MIN_CHAT_WIDTH = 280;
export const WIDE_WINDOW_PX = 1280;
/** How long the column takes to slide in or out. */
export const CHAT_SLIDE_MS = 300;

export interface RightColumn {
  showPanel: boolean;
  showChat: boolean;
  /** The round button that brings the chat back. */
  showReopen: boolean;
}

export function rightColumn(panelDismissed: boolean, chatDismissed: boolean, windowWidth: number): RightColumn {
  const chatEligible = panelDismissed && windowWidth >= WIDE_WINDOW_PX;
  return {
    showPanel: !panelDismissed,
    showChat: chatEligible && !chatDismissed,
    showReopen: panelDismissed && chatDismissed,
  };
}

export const maxChatWidth = (windowWidth: number) => Math.floor(windowWidth / 2);

export function clampChatWidth(width: number, windowWidth: number): number {
  return Math.max(MIN_CHAT_WIDTH, Math.min(Math.round(width), Math.max(MIN_CHAT_WIDTH, maxChatWidth(windowWidth))));
}

/** The width at start: the stored one when it is a whole number of pixels within the limits, else 384. */
export function initialChatWidth(stored: string | null, windowWidth: number): number {
  const width = stored !== null && /^\d+$/.test(stored.trim()) ? Number(stored.trim()) : Number.NaN;
  if (Number.isFinite(width) && width >= MIN_CHAT_WIDTH && width <= maxChatWidth(windowWidth)) return width;
  return clampChatWidth(DEFAULT_CHAT_WIDTH, windowWidth);
}

export function readStoredChatWidth(windowWidth: number): number {
  let stored: string | null = null;
  try {
    stored = window.localStorage.getItem(CHAT_WIDTH_KEY);
  } catch {
    stored = null;
  }
  return initialChatWidth(stored, windowWidth);
}

export function storeChatWidth(width: number): void {
  try {
    const text = String(Math.round(width));
    if (window.localStorage.getItem(CHAT_WIDTH_KEY) !== text) window.localStorage.setItem(CHAT_WIDTH_KEY, text);
  } catch (error) {
    console.error('Failed to store the chat width:', error);
  }
}

export const RESIZE_STEP_PX = 10;
export const RESIZE_SHIFT_STEP_PX = 50;

/** The width after an arrow key on the handle at the column's left edge (left widens), or null for other keys. */
export function widthAfterKey(width: number, key: string, shift: boolean, windowWidth: number): number | null {
  const step = shift ? RESIZE_SHIFT_STEP_PX : RESIZE_STEP_PX;
  if (key === 'ArrowLeft') return clampChatWidth(width + step, windowWidth);
  if (key === 'ArrowRight') return clampChatWidth(width - step, windowWidth);
  return null;
}
