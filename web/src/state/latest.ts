/*
 * Values the back end answers once and then keeps current through events (the build status,
 * the game flag, the launcher's offered update). Events are the newer news: an answer whose
 * command was sent before an event arrived is dropped, so it cannot undo that event.
 */
import type { Unlisten } from "../bridge";

export interface ListenOptions {
  /** Called once the subscription stands. */
  onReady?: () => void;
  /** Called when it cannot be made; the state then keeps what the commands answered. */
  onFailed?: () => void;
}

/** Subscribes to an event until the returned function is called. */
export function listen<T>(
  subscribe: (handler: (payload: T) => void) => Promise<Unlisten>,
  handler: (payload: T) => void,
  { onReady, onFailed }: ListenOptions = {},
): () => void {
  let live = true;
  let stop: Unlisten | null = null;
  subscribe((payload) => {
    if (live) handler(payload);
  }).then(
    (unlisten) => {
      if (!live) return unlisten();
      stop = unlisten;
      onReady?.();
    },
    () => {
      if (live) onFailed?.();
    },
  );
  return () => {
    live = false;
    stop?.();
  };
}

export interface Latest<T> {
  /** An event's value: always taken. */
  event(value: T): void;
  /**
   * A command's answer: taken unless an event arrived after the command was sent. The answer
   * (or the failure) is passed on either way.
   */
  answer(call: () => Promise<T>): Promise<T>;
  /** True once an event has arrived. */
  heard(): boolean;
}

export function latest<T>(apply: (value: T) => void): Latest<T> {
  let events = 0;
  return {
    event(value) {
      events++;
      apply(value);
    },
    async answer(call) {
      const seen = events;
      const value = await call();
      if (events === seen) apply(value);
      return value;
    },
    heard: () => events > 0,
  };
}
