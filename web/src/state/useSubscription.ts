import { useEffect, useRef } from "react";
import type { Unlisten } from "../bridge";
import { listen } from "./latest";

/**
 * Keeps one event subscription for the component's life and hands each payload to the latest
 * handler.
 */
export function useSubscription<T = void>(
  subscribe: (handler: (payload: T) => void) => Promise<Unlisten>,
  handler: (payload: T) => void,
): void {
  const latest = useRef(handler);
  useEffect(() => {
    latest.current = handler;
  });
  useEffect(() => listen(subscribe, (payload: T) => latest.current(payload)), [subscribe]);
}
