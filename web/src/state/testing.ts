// Doubles for the state's tests: a document whose visibility the test sets, a window that
// only carries events, and promises the test settles by hand.
import type { PollDocument, PollWindow } from "./poll";

export class FakeDocument extends EventTarget {
  visibilityState: DocumentVisibilityState = "visible";

  show(visible: boolean): void {
    this.visibilityState = visible ? "visible" : "hidden";
    this.dispatchEvent(new Event("visibilitychange"));
  }

  get asDocument(): PollDocument {
    return this as unknown as PollDocument;
  }
}

export class FakeWindow extends EventTarget {
  emit(name: "online" | "offline" | "focus"): void {
    this.dispatchEvent(new Event(name));
  }

  get asWindow(): PollWindow {
    return this as unknown as PollWindow;
  }
}

export interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(reason: unknown): void;
}

export function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

/** A fetch whose every call waits until the test settles it. */
export function manualFetch<T, A extends unknown[] = []>() {
  const calls: { args: A; answer: Deferred<T> }[] = [];
  const fetch = (...args: A): Promise<T> => {
    const answer = deferred<T>();
    calls.push({ args, answer });
    return answer.promise;
  };
  const last = () => {
    const call = calls.at(-1);
    if (call === undefined) throw new Error("no call yet");
    return call;
  };
  return { fetch, calls, last };
}

/** Lets every settled promise run its reactions. */
export async function flush(): Promise<void> {
  for (let round = 0; round < 5; round++) await Promise.resolve();
}
