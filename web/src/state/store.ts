/*
 * The page's state store: one record outside React, changed through `update` and read by
 * components through selectors. A component re-renders only when what its selector picks has
 * changed, so a build progress event reaches the launch button without touching a server list.
 */
import { useSyncExternalStoreWithSelector } from "use-sync-external-store/with-selector";

export interface Store<T> {
  get(): T;
  /** Applies a change; listeners hear of it only when it made a new record. */
  update(change: (state: T) => T): void;
  subscribe(listener: () => void): () => void;
}

/**
 * A store whose record is passed through `derive` after every change, so values computed from
 * several parts are never out of step with them. `init` makes the first record; it gets the
 * store for the actions it puts in the record, which may use it once `init` has returned.
 */
export function createStore<T>(init: (store: Store<T>) => T, derive: (next: T) => T = (next) => next): Store<T> {
  let state: T;
  const listeners = new Set<() => void>();
  const store: Store<T> = {
    get: () => state,
    update(change) {
      const next = derive(change(state));
      if (next === state) return;
      state = next;
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
  };
  state = derive(init(store));
  return store;
}

/** The same value, or two plain records or lists whose entries are the same values. */
export function shallowEqual(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) return false;
  return keys.every(
    (key) => Object.hasOwn(b, key) && Object.is((a as Record<string, unknown>)[key], (b as Record<string, unknown>)[key]),
  );
}

/** The part of the store that `select` picks, compared entry by entry between changes. */
export function useStore<T, S>(store: Store<T>, select: (state: T) => S): S {
  return useSyncExternalStoreWithSelector(store.subscribe, store.get, store.get, select, shallowEqual);
}

/** Replaces one part of a record, keeping the record when the part is unchanged. */
export function withPart<T, K extends keyof T>(state: T, key: K, part: T[K]): T {
  return Object.is(state[key], part) ? state : { ...state, [key]: part };
}
