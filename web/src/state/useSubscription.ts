import { useEffect, useRef } from "react";
import type { Unlisten } from "../bridge";

/**
 * Keeps one event subscription for the component's life and hands each payload to the latest
 * handler. A subscription that cannot be made is left out: the state then keeps what the
 * commands answered.
 */
export function useSubscription<T = void>(
  subscribe: (handler: (payload: T) => void) => Promise<Unlisten>,
  handler: (payload: T) => void,
): void {
  const latest = useRef(handler);
  useEffect(() => {
    latest.current = handler;
  });
  useEffect(() => {
    let live = true;
    let stop: Unlisten | null = null;
    subscribe((payload) => {
      if (live) latest.current(payload);
    }).then(
      (unlisten) => {
        if (live) stop = unlisten;
        else unlisten();
      },
      () => {},
    );
    return () => {
      live = false;
      stop?.();
    };
  }, [subscribe]);
}
