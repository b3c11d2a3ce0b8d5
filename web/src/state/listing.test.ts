import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ListingAnswer, ServerItem } from "../bridge";
import { LISTING_PERIOD, createListingPoller, initialListing, listingReducer, type ListingState } from "./listing";
import { FakeDocument, FakeWindow, flush, manualFetch } from "./testing";

function server(id: string): ServerItem {
  return {
    id,
    ip: "10.0.0.1",
    port: 27015,
    hostname: `Сервер ${id}`,
    mode: "public",
    map: "de_dust2",
    players: 3,
    max: 32,
    country: "RU",
    password: false,
    promotion: null,
  };
}

describe("listingReducer", () => {
  const held: ListingState = {
    items: [server("a")],
    error: "сеть: нет ответа",
    updatedAt: 1,
    loading: true,
    offline: true,
  };

  const fresh = { error: null, offline: false, loading: false, updatedAt: 5 };
  it.each<[string, Parameters<typeof listingReducer>[1], Partial<ListingState>]>([
    [
      "a new listing replaces the servers",
      { type: "answered", answer: { status: "updated", items: [server("b")] }, at: 5 },
      { items: [server("b")], ...fresh },
    ],
    [
      "an unchanged one keeps them",
      { type: "answered", answer: { status: "not_modified" }, at: 5 },
      { items: [server("a")], ...fresh },
    ],
    [
      "a failure keeps them and the time",
      { type: "failed", error: "API ответил 502", offline: false },
      { items: [server("a")], error: "API ответил 502", offline: false, loading: false, updatedAt: 1 },
    ],
    ["going offline stops the loading mark", { type: "offline" }, { offline: true, loading: false, error: "сеть: нет ответа" }],
    ["coming online clears offline only", { type: "online" }, { offline: false, loading: true, error: "сеть: нет ответа" }],
  ])("%s", (_, event, expected) => {
    expect(listingReducer(held, event)).toMatchObject(expected);
  });

  it("starts empty, offline as the browser says", () => {
    expect(initialListing(true)).toEqual({ items: null, error: null, updatedAt: null, loading: false, offline: true });
  });
});

describe("the listing poller", () => {
  let online: boolean;

  function start() {
    const doc = new FakeDocument();
    const win = new FakeWindow();
    const source = manualFetch<ListingAnswer, [boolean]>();
    const states: ListingState[] = [];
    const poller = createListingPoller({
      doc: doc.asDocument,
      win: win.asWindow,
      isOnline: () => online,
      fetchListing: source.fetch,
      now: () => Date.now(),
      onChange: (state) => states.push(state),
    });
    const asked = () => source.calls.map((call) => call.args[0]);
    const goOffline = () => {
      online = false;
      win.emit("offline");
    };
    const goOnline = () => {
      online = true;
      win.emit("online");
    };
    return { doc, win, source, states, poller, asked, goOffline, goOnline };
  }

  beforeEach(() => {
    vi.useFakeTimers();
    online = true;
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("asks for the whole listing first, then whether it changed", async () => {
    const { source, poller, asked } = start();
    expect(source.calls).toHaveLength(0);
    poller.setPaused(false);
    expect(poller.state.loading).toBe(true);
    source.last().answer.resolve({ status: "updated", items: [server("a")] });
    await flush();
    expect(poller.state).toMatchObject({ items: [server("a")], loading: false, error: null });
    await vi.advanceTimersByTimeAsync(LISTING_PERIOD);
    source.last().answer.resolve({ status: "not_modified" });
    await flush();
    expect(asked()).toEqual([false, true]);
    expect(poller.state.items).toEqual([server("a")]);
    poller.stop();
  });

  it("never overlaps: ticks and reloads wait for the fetch in flight", async () => {
    const { source, poller } = start();
    poller.setPaused(false);
    await vi.advanceTimersByTimeAsync(LISTING_PERIOD * 3);
    poller.reload();
    expect(source.calls).toHaveLength(1);
    source.last().answer.resolve({ status: "updated", items: [] });
    await flush();
    poller.reload();
    expect(source.calls).toHaveLength(2);
    poller.stop();
  });

  it("pauses while a game runs and fetches at once when it ends", async () => {
    const { doc, source, poller } = start();
    poller.setPaused(false);
    source.last().answer.resolve({ status: "updated", items: [server("a")] });
    await flush();
    poller.setPaused(true);
    await vi.advanceTimersByTimeAsync(LISTING_PERIOD * 4);
    doc.show(false);
    doc.show(true);
    expect(source.calls).toHaveLength(1);
    poller.setPaused(false);
    expect(source.calls).toHaveLength(2);
    source.last().answer.resolve({ status: "not_modified" });
    await vi.advanceTimersByTimeAsync(LISTING_PERIOD);
    expect(source.calls).toHaveLength(3);
    poller.stop();
  });

  it("fetches nothing while hidden and fetches when shown again", async () => {
    const { doc, source, poller } = start();
    poller.setPaused(false);
    source.last().answer.resolve({ status: "updated", items: [] });
    await flush();
    doc.show(false);
    await vi.advanceTimersByTimeAsync(LISTING_PERIOD * 4);
    expect(source.calls).toHaveLength(1);
    doc.show(true);
    expect(source.calls).toHaveLength(2);
    poller.stop();
  });

  it("drops the answer in flight when the network goes, and then asks for the whole listing", async () => {
    const { source, poller, asked, goOffline, goOnline } = start();
    poller.setPaused(false);
    source.last().answer.resolve({ status: "updated", items: [server("a")] });
    await vi.advanceTimersByTimeAsync(LISTING_PERIOD);
    const inFlight = source.last().answer;
    goOffline();
    expect(poller.state).toMatchObject({ offline: true, loading: false });
    // Back online while the old fetch still runs: one more fetch once it ends.
    goOnline();
    inFlight.resolve({ status: "updated", items: [server("stale")] });
    await flush();
    expect(poller.state.items).toEqual([server("a")]);
    expect(asked()).toEqual([false, true, false]);
    poller.stop();
  });

  it("fetches nothing while offline", async () => {
    const { source, poller, goOffline } = start();
    goOffline();
    poller.setPaused(false);
    await vi.advanceTimersByTimeAsync(LISTING_PERIOD * 2);
    poller.reload();
    expect(source.calls).toHaveLength(0);
    poller.stop();
  });

  it("keeps the servers on a failure and says whether the network is down", async () => {
    const { source, poller } = start();
    poller.setPaused(false);
    source.last().answer.resolve({ status: "updated", items: [server("a")] });
    await vi.advanceTimersByTimeAsync(LISTING_PERIOD);
    online = false;
    source.last().answer.reject("сеть: error sending request");
    await flush();
    expect(poller.state).toMatchObject({ items: [server("a")], error: "сеть: error sending request", offline: true, loading: false });
    poller.stop();
  });

  it("tells nothing and fetches nothing once stopped", async () => {
    const { source, poller, states, goOnline } = start();
    poller.setPaused(false);
    poller.stop();
    const told = states.length;
    source.last().answer.resolve({ status: "updated", items: [] });
    goOnline();
    await vi.advanceTimersByTimeAsync(LISTING_PERIOD * 2);
    expect(states).toHaveLength(told);
    expect(source.calls).toHaveLength(1);
  });
});
