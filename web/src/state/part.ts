import type { Store } from "./store";
import type { AppData } from "./types";

export type AppStore = Store<AppData>;

/**
 * One part of the app state: its first values (with its actions, which reach the store only
 * once it exists) and what keeps it current while the page runs.
 */
export interface Part<K extends keyof AppData> {
  state: Pick<AppData, K>;
  /** Starts the part's loads, subscriptions and listeners; answers the function that stops them. */
  start(): () => void;
}

/** Runs every stop function of a part, last started first. */
export function stopAll(...stops: Array<() => void>): () => void {
  return () => {
    for (const stop of stops.reverse()) stop();
  };
}

/** Adds a window or document listener; answers the function that removes it. */
export function on(target: EventTarget, type: string, handler: () => void): () => void {
  target.addEventListener(type, handler);
  return () => target.removeEventListener(type, handler);
}
