import { useEffect, useRef, type RefObject } from "react";

/**
 * True while the component is mounted: an answer that arrives after it went away is dropped
 * instead of touching a view that is no longer shown.
 */
export function useLive(): RefObject<boolean> {
  const live = useRef(false);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);
  return live;
}
