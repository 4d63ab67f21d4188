/**
 * Test support: a fake desktop shell for the bridge (transport "webkit"). Commands are answered by the
 * given handler; a thrown value becomes the command's rejection. The bridge's own event registrations
 * (`plugin:event|listen` / `unlisten`) are answered here and are neither handed to the handler nor listed
 * among the calls.
 */
import { vi } from 'vitest';
import { LISTEN_COMMAND, UNLISTEN_COMMAND } from '../../bridge';

export type CommandHandler = (cmd: string, args: Record<string, unknown>) => unknown;

export function installFakeShell(handler: CommandHandler, label = 'main') {
  const postMessage = vi.fn(async (message: unknown) => {
    const { cmd, args } = message as { cmd: string; args: Record<string, unknown> };
    try {
      return { ok: true, value: await handler(cmd, args) };
    } catch (error) {
      return { ok: false, error: typeof error === 'string' ? error : String(error) };
    }
  });
  let nextListenerId = 1;
  const deliver = (message: unknown) => {
    const { cmd } = message as { cmd: string };
    if (cmd === LISTEN_COMMAND) return Promise.resolve({ ok: true, value: nextListenerId++ });
    if (cmd === UNLISTEN_COMMAND) return Promise.resolve({ ok: true, value: null });
    return postMessage(message);
  };
  window.__PEXALO__ = { label, transport: 'webkit' };
  window.webkit = { messageHandlers: { pexalo: { postMessage: deliver } } };
  /** The commands called so far, in order. */
  const calls = () => postMessage.mock.calls.map(([m]) => m as { cmd: string; args: Record<string, unknown> });
  return { postMessage, calls };
}

export function removeFakeShell(): void {
  delete window.__PEXALO__;
  delete window.webkit;
}
