import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { pollWhileVisible } from "./poll";
import { FakeDocument, FakeWindow, flush, manualFetch } from "./testing";

const PERIOD = 1000;

function start(gate?: () => boolean | Promise<boolean>) {
  const doc = new FakeDocument();
  const win = new FakeWindow();
  const source = manualFetch<string>();
  const seen: string[] = [];
  const stop = pollWhileVisible(
    doc.asDocument,
    win.asWindow,
    source.fetch,
    (data) => seen.push(`data ${data}`),
    (text) => seen.push(`error ${text}`),
    gate,
    PERIOD,
  );
  return { doc, win, source, seen, stop };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("pollWhileVisible", () => {
  it("runs at once, then once a period, never two runs at a time", async () => {
    const { source, stop } = start();
    expect(source.calls).toHaveLength(1);
    // A slow answer: the ticks pass it by instead of starting a second run.
    await vi.advanceTimersByTimeAsync(PERIOD * 3);
    expect(source.calls).toHaveLength(1);
    source.last().answer.resolve("a");
    await flush();
    await vi.advanceTimersByTimeAsync(PERIOD);
    expect(source.calls).toHaveLength(2);
    source.last().answer.resolve("b");
    await vi.advanceTimersByTimeAsync(PERIOD);
    expect(source.calls).toHaveLength(3);
    stop();
  });

  it("reports data then an empty error, and a failure by its text", async () => {
    const { source, seen, stop } = start();
    source.last().answer.resolve("first");
    await vi.advanceTimersByTimeAsync(PERIOD);
    source.last().answer.reject("сеть: нет ответа");
    await vi.advanceTimersByTimeAsync(PERIOD);
    source.last().answer.reject(new Error("своя ошибка"));
    await flush();
    expect(seen).toEqual(["data first", "error ", "error сеть: нет ответа", "error своя ошибка"]);
    stop();
  });

  it("skips ticks while hidden and runs when shown again", async () => {
    const { doc, source, stop } = start();
    source.last().answer.resolve("a");
    await flush();
    doc.show(false);
    await vi.advanceTimersByTimeAsync(PERIOD * 5);
    expect(source.calls).toHaveLength(1);
    doc.show(true);
    expect(source.calls).toHaveLength(2);
    stop();
  });

  it("runs once more after a run when triggered during it, unless hidden meanwhile", async () => {
    const { doc, win, source, stop } = start();
    win.emit("online");
    doc.show(true);
    source.last().answer.resolve("a");
    await flush();
    // Two triggers during the run asked for one rerun.
    expect(source.calls).toHaveLength(2);

    win.emit("online");
    doc.show(false);
    source.last().answer.resolve("b");
    await flush();
    expect(source.calls).toHaveLength(2);
    stop();
  });

  it("asks the gate before every run but the first, and also runs on focus", async () => {
    let open = false;
    const gate = vi.fn(() => Promise.resolve(open));
    const { win, source, seen, stop } = start(gate);
    expect(gate).not.toHaveBeenCalled();
    source.last().answer.resolve("a");
    await vi.advanceTimersByTimeAsync(PERIOD);
    expect(gate).toHaveBeenCalledTimes(1);
    expect(source.calls).toHaveLength(1);
    open = true;
    win.emit("focus");
    await flush();
    expect(source.calls).toHaveLength(2);
    // A closed gate is no failure: nothing is reported for that run.
    expect(seen).toEqual(["data a", "error "]);
    stop();
  });

  it("refreshes on request: at once when idle, after the run in flight, never while hidden", async () => {
    const { doc, source, seen, stop } = start();
    stop.refresh();
    stop.refresh();
    expect(source.calls).toHaveLength(1);
    source.last().answer.resolve("a");
    await flush();
    expect(source.calls).toHaveLength(2);
    source.last().answer.resolve("b");
    await flush();
    stop.refresh();
    expect(source.calls).toHaveLength(3);
    source.last().answer.resolve("c");
    await flush();
    doc.visibilityState = "hidden";
    stop.refresh();
    expect(source.calls).toHaveLength(3);
    expect(seen).toEqual(["data a", "error ", "data b", "error ", "data c", "error "]);
    stop();
  });

  it("does not listen to focus without a gate", async () => {
    const { win, source, stop } = start();
    source.last().answer.resolve("a");
    await flush();
    win.emit("focus");
    expect(source.calls).toHaveLength(1);
    stop();
  });

  it("calls nothing after it is stopped, not even for the answer in flight", async () => {
    const { doc, win, source, seen, stop } = start();
    stop();
    source.last().answer.resolve("late");
    await vi.advanceTimersByTimeAsync(PERIOD * 3);
    doc.show(true);
    win.emit("online");
    expect(source.calls).toHaveLength(1);
    expect(seen).toEqual([]);
  });
});
