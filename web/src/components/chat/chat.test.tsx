import { act, createRef, useRef, type ReactNode } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetBridgeForTests } from '../../bridge';
import { storeAuthToken } from '../../lib/api';
import { resetClientStateForTests } from '../../lib/api/client';
import { MAX_ATTACHMENT_BYTES } from '../../lib/chat/attachments';
import { installFakeShell, removeFakeShell } from '../../lib/testing/shell';
import { LocaleProvider } from '../../root/LocaleProvider';
import { AppWithToasts } from '../../root/toasts';
import { ChatInput, type ChatInputHandle } from './ChatInput';
import { ChatMessage } from './ChatMessage';
import { useStreamedTurn } from './useStreamedTurn';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLDivElement;
let root: Root | undefined;

async function mount(ui: ReactNode): Promise<void> {
  container = document.createElement('div');
  document.body.append(container);
  root = createRoot(container);
  await act(async () => {
    root!.render(
      <LocaleProvider>
        <AppWithToasts>{ui}</AppWithToasts>
      </LocaleProvider>,
    );
  });
  await until(() => container.querySelector('[data-ready]') !== null || container.childElementCount > 0);
}

async function until(check: () => boolean): Promise<void> {
  for (let i = 0; i < 200 && !check(); i++) {
    await act(async () => {
      await new Promise((r) => setTimeout(r, 5));
    });
  }
  expect(check()).toBe(true);
}

const readText = (blob: Blob) =>
  new Promise<string>((resolve) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.readAsText(blob);
  });

const $ = <T extends Element = HTMLElement>(selector: string) => container.querySelector<T>(selector);
const $$ = (selector: string) => [...container.querySelectorAll(selector)];

function type(area: HTMLTextAreaElement, value: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')!.set!;
  act(() => {
    setter.call(area, value);
    area.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

function press(area: HTMLTextAreaElement, init: KeyboardEventInit) {
  act(() => {
    area.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true, ...init }));
  });
}

beforeEach(() => {
  window.localStorage.clear();
  // Object addresses of image previews.
  URL.createObjectURL = vi.fn(() => 'blob:preview');
  URL.revokeObjectURL = vi.fn();
});

afterEach(() => {
  act(() => root?.unmount());
  root = undefined;
  container?.remove();
  removeFakeShell();
  resetBridgeForTests();
  vi.unstubAllGlobals();
  vi.unstubAllEnvs();
  delete (window as { __hit?: unknown }).__hit;
});

// Rendering with the catalog is slow on a loaded machine; the tests wait on conditions, never on time.
describe('ChatMessage with hostile content', { timeout: 20000 }, () => {
  it.each([
    ['HTML from the service', { content: 'x', content_html: '<p>Hi</p><img src="x" onerror="window.__hit=1"><script>window.__hit=2</script><a href="javascript:window.__hit=3">link</a><iframe src="https://example.com"></iframe>' }],
    ['Markdown with raw HTML', { content: 'Hi <img src="x" onerror="window.__hit=1"> <script>window.__hit=2</script> [link](javascript:window.__hit=3)' }],
  ])('%s runs nothing and makes no native call', async (_, fields) => {
    const shell = installFakeShell(() => null);
    await mount(<ChatMessage message={{ id: 'm', role: 'assistant', created_at: '', ...fields }} />);
    await until(() => $('.chat-markdown') !== null);
    await act(async () => {
      await new Promise((r) => setTimeout(r, 20));
    });
    expect($$('.chat-markdown img, .chat-markdown script, .chat-markdown iframe')).toHaveLength(0);
    const link = $<HTMLAnchorElement>('.chat-markdown a');
    expect(link?.getAttribute('href') ?? '').not.toMatch(/javascript/i);
    expect((window as { __hit?: unknown }).__hit).toBeUndefined();
    expect(shell.calls().filter((c) => !['get_effective_locale', 'log_from_webview'].includes(c.cmd))).toEqual([]);
    expect($('.chat-markdown')!.textContent).toContain('Hi');
  });
});

describe('ChatInput', { timeout: 20000 }, () => {
  const file = (name: string, size = 4, type = 'text/plain') => {
    const f = new File(['data'], name, { type });
    Object.defineProperty(f, 'size', { value: size });
    return f;
  };

  it('sends the trimmed text on Enter, breaks the line on Shift+Enter, and clears itself', async () => {
    const onSubmit = vi.fn();
    await mount(<ChatInput onSubmit={onSubmit} />);
    await until(() => $('textarea') !== null);
    const area = $<HTMLTextAreaElement>('textarea')!;
    type(area, '  What changed?  ');
    press(area, { shiftKey: true });
    expect(onSubmit).not.toHaveBeenCalled();
    press(area, {});
    expect(onSubmit).toHaveBeenCalledExactlyOnceWith('What changed?', undefined);
    expect(area.value).toBe('');
    type(area, '   ');
    press(area, {});
    expect(onSubmit).toHaveBeenCalledOnce();
  });

  it('stages at most 10 files, refuses the rest with the first reason, and sends only once all uploaded', async () => {
    const uploads: { resolve: (v: { id: string; file_url: string }) => void; reject: (e: unknown) => void; name: string }[] = [];
    const onUpload = vi.fn((f: File) => new Promise<{ id: string; file_url: string }>((resolve, reject) => uploads.push({ resolve, reject, name: f.name })));
    const onSubmit = vi.fn();
    const input = createRef<ChatInputHandle>();
    await mount(<ChatInput ref={input} onSubmit={onSubmit} onUpload={onUpload} allowAttachments />);
    await until(() => $('textarea') !== null);

    act(() => input.current!.addFiles([file('big.pdf', MAX_ATTACHMENT_BYTES + 1, 'application/pdf'), ...Array.from({ length: 12 }, (_, i) => file(`n${i}.md`, 4, 'text/markdown'))]));
    expect($$('.chat-staged')).toHaveLength(9);
    expect($('[role="alert"]')!.textContent).toBe('File is too large. Maximum size is 10MB.');
    act(() => input.current!.addFiles([file('exactly.pdf', MAX_ATTACHMENT_BYTES, 'application/pdf')]));
    expect($$('.chat-staged')).toHaveLength(10);
    expect($('[role="alert"]')).toBeNull();
    expect($<HTMLButtonElement>('button[aria-label="Add file"]')!.disabled).toBe(true);
    act(() => input.current!.addFiles([file('one-more.md')]));
    expect($('[role="alert"]')!.textContent).toBe('Maximum of 10 attachments allowed.');

    const area = $<HTMLTextAreaElement>('textarea')!;
    type(area, 'see files');
    press(area, {});
    expect(onSubmit).not.toHaveBeenCalled();
    await act(async () => {
      uploads.slice(1).forEach((u, i) => u.resolve({ id: `a${i}`, file_url: `https://files.example/${u.name}` }));
      uploads[0]!.reject(new Error(''));
    });
    expect($$('.chat-staged--failed')).toHaveLength(1);
    press(area, {});
    expect(onSubmit).not.toHaveBeenCalled();
    act(() => $<HTMLButtonElement>('button[aria-label="Retry upload"]')!.click());
    await act(async () => uploads[10]!.resolve({ id: 'a-retry', file_url: 'https://files.example/retry' }));
    press(area, {});
    expect(onSubmit).toHaveBeenCalledOnce();
    expect(onSubmit.mock.calls[0]![1]).toHaveLength(10);
    expect($$('.chat-staged')).toHaveLength(0);
  });

  it('picks files through the shell open dialog and reads each picked path', async () => {
    const shell = installFakeShell((cmd, args) => {
      if (cmd === 'plugin:dialog|open') return ['/home/u/notes.md', '/home/u/tool.exe'];
      if (cmd === 'plugin:fs|read_file') return btoa(`bytes of ${String(args.path)}`);
      if (cmd === 'get_effective_locale') return 'en';
      return null;
    });
    const onUpload = vi.fn(async (f: File) => ({ id: f.name, file_url: '' }));
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await mount(<ChatInput onSubmit={() => {}} onUpload={onUpload} allowAttachments />);
    await until(() => $('button[aria-label="Add file"]') !== null);
    await act(async () => $<HTMLButtonElement>('button[aria-label="Add file"]')!.click());
    await until(() => onUpload.mock.calls.length === 1);
    const picked = onUpload.mock.calls[0]![0];
    expect([picked.name, picked.type, await readText(picked)]).toEqual(['notes.md', 'text/markdown', 'bytes of /home/u/notes.md']);
    const open = shell.calls().find((c) => c.cmd === 'plugin:dialog|open')!;
    expect(open.args).toMatchObject({ options: { multiple: true, filters: [{ name: 'Supported Files' }] } });
    expect(shell.calls().filter((c) => c.cmd === 'plugin:fs|read_file').map((c) => c.args.path)).toEqual(['/home/u/notes.md']);
    expect(warn).toHaveBeenCalled();
    warn.mockRestore();
  });
});

describe('useStreamedTurn', { timeout: 20000 }, () => {
  function Turn({ chatId = 'chat-1', refetch = async () => [] }: { chatId?: string | null; refetch?: () => Promise<[]> }) {
    const input = useRef<ChatInputHandle>(null);
    const turn = useStreamedTurn({ chatKey: chatId ?? 'new', chatId, storedMessages: [], refetch, input });
    return (
      <div data-ready>
        <ChatInput ref={input} onSubmit={turn.send} isStreaming={turn.isStreaming} onStop={turn.stop} />
        <ul>
          {turn.messages.map((m) => (
            <li key={m.id} data-role={m.role}>
              {m.content}
            </li>
          ))}
        </ul>
      </div>
    );
  }

  /** Stubs the service: the stream request waits for `answer`, and an abort fails it as a browser does. */
  async function stubStream() {
    resetClientStateForTests();
    vi.stubEnv('VITE_PEXALO_API_BASE', 'http://api.test');
    await storeAuthToken('tok');
    const stub = { requests: [] as { url: string; body: string }[], answer: (_: Response) => {}, signal: undefined as AbortSignal | undefined };
    vi.stubGlobal(
      'fetch',
      vi.fn((url: string, init: RequestInit) => {
        stub.requests.push({ url, body: String(init.body) });
        if (url.endsWith('/cancel')) return Promise.resolve(new Response('{}'));
        return new Promise<Response>((resolve, reject) => {
          stub.answer = resolve;
          stub.signal = init.signal ?? undefined;
          init.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')));
        });
      }),
    );
    return stub;
  }

  it('cancelled before any reply, drops the optimistic message and puts the text back', async () => {
    const stub = await stubStream();
    const { requests } = stub;
    await mount(<Turn />);
    await until(() => $('textarea') !== null);
    const area = $<HTMLTextAreaElement>('textarea')!;
    type(area, 'Summarise the call');
    press(area, {});
    await until(() => $$('li[data-role="user"]').length === 1 && requests.length === 1);
    expect(area.value).toBe('');
    await act(async () => $<HTMLButtonElement>('button[aria-label="Stop generating"]')!.click());
    expect(requests.filter((r) => r.url.endsWith('/cancel'))).toEqual([]);
    // The headers arrive after the cancel: the cancel goes out with their run id, once.
    await act(async () => stub.answer(new Response(new ReadableStream(), { headers: { 'X-Agui-Run-Id': 'run-9' } })));
    await until(() => area.value === 'Summarise the call');
    expect($$('li[data-role="user"]')).toHaveLength(0);
    expect($$('li[data-role="assistant"]')).toHaveLength(0);
    await until(() => requests.some((r) => r.url.endsWith('/cancel')));
    expect(requests.filter((r) => r.url.endsWith('/cancel')).map((r) => JSON.parse(r.body))).toEqual([{ run_id: 'run-9' }]);
  });

  it('stopped after some answer text, keeps the partial answer in view and the text out of the input', async () => {
    const stub = await stubStream();
    // The settle refetches the chat: once that is answered, what the view does after the stop has run.
    let settled = false;
    const refetch = async (): Promise<[]> => {
      await Promise.resolve();
      settled = true;
      return [];
    };
    await mount(<Turn refetch={refetch} />);
    await until(() => $('textarea') !== null);
    const area = $<HTMLTextAreaElement>('textarea')!;
    type(area, 'Tell me everything');
    press(area, {});
    await until(() => stub.requests.length === 1);
    const frames = [
      { type: 'RUN_STARTED' },
      { type: 'TEXT_MESSAGE_START', messageId: 'm1' },
      { type: 'TEXT_MESSAGE_CONTENT', messageId: 'm1', delta: 'The first part.' },
    ];
    const body = new ReadableStream<Uint8Array>({
      start(controller) {
        controller.enqueue(new TextEncoder().encode(frames.map((f) => `data: ${JSON.stringify(f)}\n\n`).join('')));
        stub.signal?.addEventListener('abort', () => controller.error(new DOMException('aborted', 'AbortError')));
      },
    });
    await act(async () => stub.answer(new Response(body, { headers: { 'X-Agui-Run-Id': 'run-3' } })));
    await until(() => $$('li[data-role="assistant"]').some((li) => li.textContent === 'The first part.'));
    await act(async () => $<HTMLButtonElement>('button[aria-label="Stop generating"]')!.click());
    await until(() => $('button[aria-label="Send message"]') !== null && settled);
    expect($$('li[data-role="assistant"]').map((li) => li.textContent)).toEqual(['The first part.']);
    expect($$('li[data-role="user"]')).toHaveLength(1);
    expect(area.value).toBe('');
  });
});
