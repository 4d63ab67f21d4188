/**
 * Screenshots into the chat input: a file taken by the capture shortcut (the pending one at mount and
 * every "screenshot-ready" after) or by the screenshot button is read through the shell and handed to
 * the input, which uploads it like a chosen file. One pane instance adds a path once, however many
 * times it is delivered; a pane that takes a delivery also empties the pending slot, so a pane that
 * mounts later (the main window's after a hand-over, the panel's after it expands again) does not add
 * the same screenshot a second time.
 */
import { useCallback, useEffect, useRef, type RefObject } from 'react';
import { invoke, listen } from '../../bridge';
import { baseName } from '../../lib/chat/attachments';
import { readFile } from '../../lib/native/files';
import { getPlatform, type Platform } from '../../root/desktop';
import type { ChatInputHandle } from '../chat';

export const SCREENSHOT_READY_EVENT = 'screenshot-ready';

/** The capture shortcut as this platform writes it (the Super key stands for Command on Linux). */
export function captureShortcutLabel(platform: Platform = getPlatform()): string {
  if (platform === 'macos') return '⌘⇧K';
  if (platform === 'linux') return 'Super+Shift+K';
  return 'Ctrl+Shift+K';
}

/** Reads the screenshot at `path` and adds it to the input as a PNG named by the path's last segment. */
export async function addScreenshotFile(path: string, input: ChatInputHandle | null): Promise<void> {
  try {
    const bytes = await readFile(path);
    input?.addFiles([new File([bytes], baseName(path, 'screenshot.png'), { type: 'image/png' })]);
  } catch (error) {
    console.error('[injectScreenshotFile] Failed to read screenshot file:', error);
  }
}

/** Adds the shortcut's screenshots to the input while `enabled`; answers the adder for other paths. */
export function useScreenshotIntake(enabled: boolean, input: RefObject<ChatInputHandle | null>): (path: string) => void {
  const added = useRef(new Set<string>());

  const add = useCallback(
    (path: string) => {
      if (path === '' || added.current.has(path)) return;
      added.current.add(path);
      void addScreenshotFile(path, input.current);
    },
    [input],
  );

  useEffect(() => {
    if (!enabled) return;
    let live = true;
    // Takes the slot, so that a pane mounted later does not add the same screenshot again.
    const takePending = (when: string) =>
      invoke<unknown>('get_pending_screenshot').then(
        (path) => {
          if (live && typeof path === 'string') add(path);
        },
        (error: unknown) => console.error(`[useScreenshotCapturedEvent] ${when} pending check failed:`, error),
      );
    void takePending('mount-time');
    let unlisten = () => {};
    try {
      unlisten = listen<unknown>(SCREENSHOT_READY_EVENT, (path) => {
        if (typeof path !== 'string') return;
        add(path);
        // The path delivered by the event waits in the slot too.
        void takePending('delivery-time');
      });
    } catch (error) {
      console.error('[useScreenshotCapturedEvent] failed to register listener:', error);
    }
    return () => {
      live = false;
      unlisten();
    };
  }, [enabled, add]);

  return add;
}
