/*
 * The server listing as the screens share it, and the poller that keeps it current. The poller
 * asks the back end whether it still holds the whole listing (`hasListing`), so an unchanged
 * listing costs one small answer; it never fetches while the document is hidden or a game runs,
 * and never runs two fetches at once.
 */
import { errorText, fetchListing, type ListingAnswer, type ServerItem } from "../bridge";
import type { AppStore, Part } from "./part";
import type { PollDocument, PollWindow } from "./poll";

export interface ListingState {
  /** Null until the first full listing arrives. */
  items: ServerItem[] | null;
  error: string | null;
  /** Milliseconds since 1970 of the last successful fetch. */
  updatedAt: number | null;
  loading: boolean;
  offline: boolean;
}

export type ListingEvent =
  | { type: "started" }
  | { type: "answered"; answer: ListingAnswer; at: number }
  | { type: "failed"; error: string; offline: boolean }
  | { type: "offline" }
  | { type: "online" };

export function initialListing(offline: boolean): ListingState {
  return { items: null, error: null, updatedAt: null, loading: false, offline };
}

export function listingReducer(state: ListingState, event: ListingEvent): ListingState {
  switch (event.type) {
    case "started":
      return { ...state, loading: true };
    case "answered":
      return {
        items: event.answer.status === "updated" ? event.answer.items : state.items,
        error: null,
        offline: false,
        updatedAt: event.at,
        loading: false,
      };
    case "failed":
      return { ...state, error: event.error, loading: false, offline: event.offline };
    case "offline":
      return { ...state, offline: true, loading: false };
    case "online":
      return { ...state, offline: false };
  }
}

export const LISTING_PERIOD = 30000;

export interface ListingPollerOptions {
  doc: PollDocument;
  win: PollWindow;
  /** The browser's network state. */
  isOnline: () => boolean;
  fetchListing: (hasListing: boolean) => Promise<ListingAnswer>;
  now: () => number;
  onChange: (state: ListingState) => void;
  period?: number;
}

export interface ListingPoller {
  readonly state: ListingState;
  /** While paused (a game runs) nothing is fetched on its own; resuming fetches at once. */
  setPaused(paused: boolean): void;
  /** A fetch now, unless offline or one is in flight. */
  reload(): void;
  stop(): void;
}

export function createListingPoller(options: ListingPollerOptions): ListingPoller {
  const { doc, win, isOnline, fetchListing, now, onChange, period = LISTING_PERIOD } = options;
  let state = initialListing(!isOnline());
  let generation = 0;
  let inFlight = false;
  let rerun = false;
  // A full listing arrived since the network was last lost.
  let hasListing = false;
  let paused = true;
  let timer: ReturnType<typeof setInterval> | null = null;
  let live = true;

  const visible = () => doc.visibilityState !== "hidden";
  const apply = (event: ListingEvent) => {
    state = listingReducer(state, event);
    if (live) onChange(state);
  };

  function fetchNow(): void {
    if (!live || !isOnline() || inFlight) return;
    const mine = ++generation;
    inFlight = true;
    apply({ type: "started" });
    fetchListing(hasListing)
      .then(
        (answer) => {
          if (mine !== generation) return;
          if (answer.status === "updated") hasListing = true;
          apply({ type: "answered", answer, at: now() });
        },
        (failure: unknown) => {
          if (mine !== generation) return;
          apply({ type: "failed", error: errorText(failure), offline: !isOnline() });
        },
      )
      .finally(() => {
        inFlight = false;
        if (rerun) {
          rerun = false;
          if (visible() && !paused) fetchNow();
        }
      });
  }

  const onVisibility = () => {
    if (!paused && visible()) fetchNow();
  };
  const onOnline = () => {
    apply({ type: "online" });
    if (paused || !visible()) return;
    if (inFlight) rerun = true;
    else fetchNow();
  };
  const onOffline = () => {
    generation++;
    rerun = false;
    hasListing = false;
    apply({ type: "offline" });
  };

  doc.addEventListener("visibilitychange", onVisibility);
  win.addEventListener("online", onOnline);
  win.addEventListener("offline", onOffline);

  return {
    get state() {
      return state;
    },
    setPaused(next) {
      if (!live || next === paused) return;
      paused = next;
      if (paused) {
        if (timer !== null) clearInterval(timer);
        timer = null;
        return;
      }
      if (visible()) fetchNow();
      timer = setInterval(() => {
        if (visible()) fetchNow();
      }, period);
    },
    reload: fetchNow,
    stop() {
      live = false;
      if (timer !== null) clearInterval(timer);
      doc.removeEventListener("visibilitychange", onVisibility);
      win.removeEventListener("online", onOnline);
      win.removeEventListener("offline", onOffline);
    },
  };
}

/** The shared listing, kept current while no game runs. */
export function listingPart(store: AppStore): Part<"listing"> {
  let poller: ListingPoller | null = null;
  const reload = () => poller?.reload();
  const show = (listing: ListingState) => store.update((state) => ({ ...state, listing: { ...listing, reload } }));
  return {
    state: { listing: { ...initialListing(!navigator.onLine), reload } },
    start() {
      const created = createListingPoller({
        doc: document,
        win: window,
        isOnline: () => navigator.onLine,
        fetchListing,
        now: Date.now,
        onChange: show,
      });
      poller = created;
      show(created.state);
      const follow = () => created.setPaused(store.get().game);
      follow();
      const stopFollowing = store.subscribe(follow);
      return () => {
        stopFollowing();
        created.stop();
        poller = null;
      };
    },
  };
}
