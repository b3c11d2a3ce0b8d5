import { useEffect, useState } from "react";
import { isWindowShown } from "../../bridge";
import { pollWhileVisible } from "../../state";

export const PANEL_PERIOD = 20000;
// Older data may be wrong (a friend left the game), so it is dropped rather than shown.
export const PANEL_DATA_LIFE = 45000;

export interface PanelData<T> {
  /** Null until data arrives, and again once it is too old. */
  data: { value: T } | null;
  failed: boolean;
}

/**
 * One home panel's data, polled while the window is shown. Data is taken only while online
 * and visible and is dropped after a while, when the document's visibility changes and when
 * the network goes.
 */
export function usePanelData<T>(fetch: () => Promise<T>): PanelData<T> {
  const [data, setData] = useState<{ value: T } | null>(null);
  const [failed, setFailed] = useState(false);

  useEffect(() => {
    let expiry: ReturnType<typeof setTimeout> | undefined;
    const drop = () => {
      clearTimeout(expiry);
      setData(null);
    };
    const stop = pollWhileVisible(
      document,
      window,
      fetch,
      (value) => {
        if (!navigator.onLine || document.visibilityState === "hidden") return;
        clearTimeout(expiry);
        setData({ value });
        expiry = setTimeout(drop, PANEL_DATA_LIFE);
      },
      (text) => {
        setFailed(text !== "");
        if (text !== "") drop();
      },
      () => isWindowShown(),
      PANEL_PERIOD,
    );
    document.addEventListener("visibilitychange", drop);
    window.addEventListener("offline", drop);
    return () => {
      stop();
      clearTimeout(expiry);
      document.removeEventListener("visibilitychange", drop);
      window.removeEventListener("offline", drop);
    };
  }, [fetch]);

  return { data, failed };
}
