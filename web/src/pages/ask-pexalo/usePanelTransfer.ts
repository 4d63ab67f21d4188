/**
 * The main window's end of the hand-over from the ask panel: the pending text is taken at mount and on
 * every announcement (so a text once received here is not applied again at the next visit), and each
 * text is applied once per page instance: parsed, held for the chat pane, and its chat chosen.
 */
import { useCallback, useEffect, useRef, useState } from 'react';
import { isDesktopShell, listen } from '../../bridge';
import { parseHandOver, takePendingHandOver, type HandOverRecord } from '../../components/ask/handOver';

export const PANEL_TO_MAIN_EVENT = 'panel-to-main-transfer-ready';

export function usePanelTransfer(onRecord: (record: HandOverRecord) => void): { pending: HandOverRecord | null; consumed: () => void } {
  const [pending, setPending] = useState<HandOverRecord | null>(null);
  const lastText = useRef<string | null>(null);
  const latest = useRef(onRecord);
  latest.current = onRecord;

  useEffect(() => {
    if (!isDesktopShell()) return;
    let live = true;
    const apply = (text: string | null) => {
      if (!live || text === null || text === '' || text === lastText.current) return;
      lastText.current = text;
      let record: HandOverRecord | null;
      try {
        record = parseHandOver(text);
      } catch (error) {
        console.error('[usePanelTransfer] Failed to parse transfer payload:', error);
        return;
      }
      if (!record) return;
      setPending(record);
      latest.current(record);
    };
    takePendingHandOver('panel-to-main').then(apply, (error: unknown) => console.error('[usePanelTransfer] mount-time check failed:', error));
    let unlisten = () => {};
    try {
      unlisten = listen<unknown>(PANEL_TO_MAIN_EVENT, (payload) => {
        if (typeof payload !== 'string') return;
        apply(payload);
        // The text was received: take it out of the store so that the next visit does not apply it again.
        takePendingHandOver('panel-to-main').catch(() => {});
      });
    } catch (error) {
      console.error('[usePanelTransfer] failed to register listener:', error);
    }
    return () => {
      live = false;
      unlisten();
    };
  }, []);

  const consumed = useCallback(() => setPending(null), []);
  return { pending, consumed };
}
