import { describe, expect, it } from "vitest";
import { isFull, pingShown, unlistedText } from "./servers";

describe("pingShown", () => {
  it.each<[number | null | undefined, boolean, string, string]>([
    [undefined, false, "…", "muted"],
    [null, false, "—", "muted"],
    [12, false, "12", "ping-good"],
    [59, false, "59", "ping-good"],
    [60, false, "60", "ping-ok"],
    [119, false, "119", "ping-ok"],
    [120, false, "120", "ping-bad"],
    [9999, false, "9999", "ping-bad"],
    [12, true, "—", "muted"],
  ])("%s ms (offline %s) shows %s in %s", (ms, offline, text, className) => {
    expect(pingShown(ms, offline)).toEqual({ text, className });
  });
});

describe("isFull", () => {
  it.each([
    [32, 32, true],
    [33, 32, true],
    [31, 32, false],
    [0, 0, false],
  ])("%i of %i is %s", (players, max, full) => {
    expect(isFull({ players, max })).toBe(full);
  });
});

describe("unlistedText", () => {
  it.each([
    [{ offline: true, error: null, items: [] }, "Нет данных"],
    [{ offline: false, error: "API ответил 502", items: [] }, "Нет данных"],
    [{ offline: false, error: null, items: null }, "Загружаем список…"],
    [{ offline: false, error: null, items: [] }, "Нет в каталоге"],
  ])("%o gives %s", (listing, text) => {
    expect(unlistedText(listing)).toBe(text);
  });
});
