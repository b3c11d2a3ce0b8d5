import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { fetchListing } from "../bridge";
import { createListingPoller, initialListing, type ListingPoller } from "./listing";
import type { Listing } from "./types";

/** The shared listing, kept current while not paused (a game runs). */
export function useListing(paused: boolean): Listing {
  const [state, setState] = useState(() => initialListing(!navigator.onLine));
  const poller = useRef<ListingPoller | null>(null);

  useEffect(() => {
    const created = createListingPoller({
      doc: document,
      win: window,
      isOnline: () => navigator.onLine,
      fetchListing,
      now: Date.now,
      onChange: setState,
    });
    poller.current = created;
    setState(created.state);
    return () => {
      created.stop();
      poller.current = null;
    };
  }, []);

  // Declared after the poller, so on mount it sees the poller just made.
  useEffect(() => {
    poller.current?.setPaused(paused);
  }, [paused]);

  const reload = useCallback(() => poller.current?.reload(), []);
  return useMemo(() => ({ ...state, reload }), [state, reload]);
}
