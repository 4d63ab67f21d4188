/**
 * The client of a streamed chat answer: one POST to "/api/chats/stream/" whose body streams the run's
 * events, folded into a `RunState`; cancelling sends "/api/chats/stream/cancel" with the run id once
 * it is known (never with an empty id). `ChatStream` is framework-free; `useChatStream` binds one to
 * a component and disposes of it when the component unmounts (a running request is aborted and its
 * `onSettled` never called).
 */
import { useCallback, useEffect, useRef, useSyncExternalStore } from 'react';
import { prepareRequest } from '../api';
import { readFrames, type StreamEvent } from './frames';
import { deriveAnswer, initialRunState, reduceRunState, type RunState } from './runState';

export const STREAM_PATH = '/api/chats/stream/';
export const CANCEL_PATH = '/api/chats/stream/cancel';
export const RUN_ID_HEADER = 'X-Agui-Run-Id';
export const CHAT_ID_HEADER = 'X-Agui-Chat-Id';
export const CONNECTION_LOST = 'Stream connection lost';

export interface StreamParams {
  message: string;
  chatId?: string | null;
  meetingId?: string | null;
  attachmentIds?: string[];
  screenContext?: string;
  screenshotAttachmentId?: string;
  referencedAppName?: string;
  referencedAppIconAttachmentId?: string;
}

export interface StreamSettled {
  cancelled: boolean;
  cancelledBeforeAnyReply: boolean;
}

export interface StreamCallbacks {
  onStarted?: (started: { chatId: string | null; runId: string }) => void;
  onError?: (error: unknown) => void;
  onSettled?: (settled: StreamSettled) => void;
}

/** The JSON body of a stream request; absent values are left out. */
export function streamRequestBody(params: StreamParams, newThreadId: () => string = () => crypto.randomUUID()) {
  const body: Record<string, unknown> = {};
  if (params.chatId) body.chat_id = params.chatId;
  body.message = params.message;
  body.thread_id = params.chatId || newThreadId();
  const optional: [string, unknown][] = [
    ['meeting_id', params.meetingId],
    ['attachment_ids', params.attachmentIds],
    ['screen_context', params.screenContext],
    ['screenshot_attachment_id', params.screenshotAttachmentId],
    ['referenced_app_name', params.referencedAppName],
    ['referenced_app_icon_attachment_id', params.referencedAppIconAttachmentId],
  ];
  for (const [key, value] of optional) if (value !== undefined && value !== null) body[key] = value;
  return body;
}

/** Sends the cancel request for a run so that it survives the page going away; failures are ignored. */
export async function sendCancelRequest(runId: string): Promise<void> {
  if (runId === '') return;
  try {
    const { url, headers } = await prepareRequest(CANCEL_PATH);
    await fetch(url, {
      method: 'POST',
      headers: { ...headers, 'Content-Type': 'application/json' },
      body: JSON.stringify({ run_id: runId }),
      keepalive: true,
      credentials: 'omit',
    });
  } catch {
    // The run ends on its own; nothing to tell the user.
  }
}

interface Run {
  abort: AbortController;
  runId: string;
  cancelled: boolean;
  replied: boolean;
}

export class ChatStream {
  private state: RunState = initialRunState();
  private readonly listeners = new Set<() => void>();
  private run: Run | null = null;
  private disposed = false;

  constructor(private readonly cancelRequest: (runId: string) => Promise<void> = sendCancelRequest) {}

  getState = (): RunState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  get isStreaming(): boolean {
    return this.state.status === 'starting' || this.state.status === 'running';
  }

  private setState(next: RunState): void {
    if (next === this.state) return;
    this.state = next;
    for (const listener of [...this.listeners]) listener();
  }

  private apply(run: Run, event: StreamEvent): void {
    if (run !== this.run || run.cancelled) return;
    this.setState(reduceRunState(this.state, event));
    if (!run.replied && deriveAnswer(this.state).answer !== '') run.replied = true;
  }

  /** Starts a run; a run still going is dropped (aborted, and it settles silently). */
  async start(params: StreamParams, callbacks: StreamCallbacks = {}): Promise<void> {
    this.run?.abort.abort();
    const run: Run = { abort: new AbortController(), runId: '', cancelled: false, replied: false };
    this.run = run;
    this.setState(initialRunState('starting'));
    try {
      const { url, headers } = await prepareRequest(STREAM_PATH);
      if (run.cancelled) {
        run.abort.abort();
        return;
      }
      const response = await fetch(url, {
        method: 'POST',
        headers: { ...headers, 'Content-Type': 'application/json' },
        body: JSON.stringify(streamRequestBody(params)),
        signal: run.abort.signal,
        credentials: 'omit',
      });
      if (!response.ok || !response.body) throw new Error(`Stream request failed with status ${response.status}`);
      run.runId = response.headers.get(RUN_ID_HEADER) ?? '';
      if (run.cancelled) {
        if (run.runId !== '') void this.cancelRequest(run.runId);
        run.abort.abort();
        return;
      }
      if (run === this.run) callbacks.onStarted?.({ chatId: response.headers.get(CHAT_ID_HEADER), runId: run.runId });
      await readFrames(response.body, (event) => this.apply(run, event));
    } catch (error) {
      if (!run.abort.signal.aborted && !run.cancelled && run === this.run) {
        this.setState(reduceRunState(this.state, { type: 'RUN_ERROR', message: CONNECTION_LOST }));
        callbacks.onError?.(error);
      }
    } finally {
      const current = run === this.run;
      if (current) this.run = null;
      if (current && !this.disposed) {
        callbacks.onSettled?.({ cancelled: run.cancelled, cancelledBeforeAnyReply: run.cancelled && !run.replied });
      }
    }
  }

  /**
   * Stops the current run: an answer already shown stays (finished), otherwise the state returns to
   * idle. The cancel request goes out now when the run id is known, else as soon as the headers bring it.
   */
  cancel(): void {
    const run = this.run;
    if (!run || run.cancelled) return;
    run.cancelled = true;
    this.setState(run.replied ? { ...this.state, status: 'finished' } : initialRunState());
    if (run.runId !== '') {
      run.abort.abort();
      void this.cancelRequest(run.runId);
    }
  }

  reset(): void {
    this.setState(initialRunState());
  }

  /** The owner is (again) mounted. */
  attach(): void {
    this.disposed = false;
  }

  /** The owner is gone: a running request is aborted and nothing is settled any more. */
  dispose(): void {
    this.disposed = true;
    this.run?.abort.abort();
  }
}

export interface ChatStreamHandle {
  state: RunState;
  isStreaming: boolean;
  start: (params: StreamParams, callbacks?: StreamCallbacks) => Promise<void>;
  cancel: () => void;
  reset: () => void;
}

/** A `ChatStream` owned by the calling component. */
export function useChatStream(): ChatStreamHandle {
  const ref = useRef<ChatStream | null>(null);
  if (ref.current === null) ref.current = new ChatStream();
  const stream = ref.current;
  useEffect(() => {
    stream.attach();
    return () => stream.dispose();
  }, [stream]);
  const state = useSyncExternalStore(stream.subscribe, stream.getState, stream.getState);
  const start = useCallback((params: StreamParams, callbacks?: StreamCallbacks) => stream.start(params, callbacks), [stream]);
  const cancel = useCallback(() => stream.cancel(), [stream]);
  const reset = useCallback(() => stream.reset(), [stream]);
  return { state, isStreaming: state.status === 'starting' || state.status === 'running', start, cancel, reset };
}
