import { describe, expect, it } from "vitest";
import { latest } from "./latest";
import { createStore, shallowEqual } from "./store";
import { deferred } from "./testing";

describe("createStore", () => {
  it("derives after every change and tells listeners only of a new record", () => {
    const store = createStore(() => ({ count: 1, twice: 0 }), (next) =>
      next.twice === next.count * 2 ? next : { ...next, twice: next.count * 2 },
    );
    expect(store.get()).toEqual({ count: 1, twice: 2 });
    let heard = 0;
    const stop = store.subscribe(() => heard++);
    store.update((state) => state);
    expect(heard).toBe(0);
    store.update((state) => ({ ...state, count: 3 }));
    expect(store.get()).toEqual({ count: 3, twice: 6 });
    expect(heard).toBe(1);
    stop();
    store.update((state) => ({ ...state, count: 4 }));
    expect(heard).toBe(1);
  });
});

describe("shallowEqual", () => {
  const same = () => {};
  it.each<[unknown, unknown, boolean]>([
    [1, 1, true],
    [Number.NaN, Number.NaN, true],
    [{ a: 1, f: same }, { a: 1, f: same }, true],
    [{ a: 1 }, { a: 1, b: undefined }, false],
    [{ a: { b: 1 } }, { a: { b: 1 } }, false],
    [[1, 2], [1, 2], true],
    [[1, 2], { 0: 1, 1: 2 }, false],
    [null, {}, false],
  ])("%o and %o: %s", (a, b, equal) => {
    expect(shallowEqual(a, b)).toBe(equal);
  });
});

describe("latest", () => {
  it("drops an answer whose command was sent before an event, and takes a later one", async () => {
    const seen: string[] = [];
    const value = latest<string>((next) => seen.push(next));
    const overtaken = deferred<string>();
    const pending = value.answer(() => overtaken.promise);
    value.event("event");
    overtaken.resolve("old answer");
    expect(await pending).toBe("old answer");
    expect(await value.answer(() => Promise.resolve("new answer"))).toBe("new answer");
    expect(seen).toEqual(["event", "new answer"]);
    expect(value.heard()).toBe(true);
  });

  it("passes a failure on and takes nothing", async () => {
    const seen: string[] = [];
    const value = latest<string>((next) => seen.push(next));
    await expect(value.answer(() => Promise.reject("сеть"))).rejects.toBe("сеть");
    expect(seen).toEqual([]);
  });
});
