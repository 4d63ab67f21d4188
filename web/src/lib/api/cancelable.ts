import { CancelError } from './errors';

export interface OnCancel {
  readonly isResolved: boolean;
  readonly isRejected: boolean;
  readonly isCancelled: boolean;
  /** Registers work to undo when the promise is cancelled (for example aborting the request). */
  (handler: () => void): void;
}

/**
 * A promise that its holder can cancel. Cancelling a pending promise runs the registered cancel handlers
 * and rejects it with `CancelError` ("Request aborted"); cancelling a settled one does nothing. A handler
 * that throws stops the cancellation (logged as "Cancellation threw an error").
 */
export class CancelablePromise<T> implements Promise<T> {
  #isResolved = false;
  #isRejected = false;
  #isCancelled = false;
  readonly #cancelHandlers: (() => void)[] = [];
  readonly #promise: Promise<T>;
  #reject?: (reason?: unknown) => void;

  constructor(
    executor: (resolve: (value: T | PromiseLike<T>) => void, reject: (reason?: unknown) => void, onCancel: OnCancel) => void,
  ) {
    this.#promise = new Promise<T>((resolve, reject) => {
      this.#reject = reject;
      const onResolve = (value: T | PromiseLike<T>): void => {
        if (this.#isResolved || this.#isRejected || this.#isCancelled) return;
        this.#isResolved = true;
        resolve(value);
      };
      const onReject = (reason?: unknown): void => {
        if (this.#isResolved || this.#isRejected || this.#isCancelled) return;
        this.#isRejected = true;
        reject(reason);
      };
      const onCancel = ((handler: () => void) => {
        if (this.#isResolved || this.#isRejected || this.#isCancelled) return;
        this.#cancelHandlers.push(handler);
      }) as OnCancel;
      Object.defineProperties(onCancel, {
        isResolved: { get: () => this.#isResolved },
        isRejected: { get: () => this.#isRejected },
        isCancelled: { get: () => this.#isCancelled },
      });
      executor(onResolve, onReject, onCancel);
    });
  }

  get [Symbol.toStringTag](): string {
    return 'Cancellable Promise';
  }

  then<R1 = T, R2 = never>(
    onFulfilled?: ((value: T) => R1 | PromiseLike<R1>) | null,
    onRejected?: ((reason: unknown) => R2 | PromiseLike<R2>) | null,
  ): Promise<R1 | R2> {
    return this.#promise.then(onFulfilled, onRejected);
  }

  catch<R = never>(onRejected?: ((reason: unknown) => R | PromiseLike<R>) | null): Promise<T | R> {
    return this.#promise.catch(onRejected);
  }

  finally(onFinally?: (() => void) | null): Promise<T> {
    return this.#promise.finally(onFinally);
  }

  cancel(): void {
    if (this.#isResolved || this.#isRejected || this.#isCancelled) return;
    this.#isCancelled = true;
    try {
      for (const handler of this.#cancelHandlers) handler();
    } catch (error) {
      console.warn('Cancellation threw an error', error);
      return;
    }
    this.#cancelHandlers.length = 0;
    this.#reject?.(new CancelError('Request aborted'));
  }

  get isCancelled(): boolean {
    return this.#isCancelled;
  }
}
