import { describe, expect, it } from "vitest";
import type { MonitorInfo } from "../../bridge";
import { frequencyOptions } from "./frequency";

const monitor = (rates: unknown[], freq = 144): MonitorInfo => ({ width: 1920, height: 1080, freq, rates: rates as number[] });
const labels = (...args: Parameters<typeof frequencyOptions>) => frequencyOptions(...args).map((option) => option.label);

describe("the refresh rates offered", () => {
  it("puts a saved rate the monitor lacks among the monitor's, highest first", () => {
    expect(frequencyOptions(monitor([60, 144]), 75)).toEqual([
      { value: 0, label: "Авто — 144 Гц" },
      { value: 144, label: "144 Гц" },
      { value: 75, label: "75 Гц" },
      { value: 60, label: "60 Гц" },
      { value: 1, label: "Не передавать" },
    ]);
  });

  it.each<[string, MonitorInfo | null, number, string[]]>([
    ["no monitor", null, 0, ["Авто", "Не передавать"]],
    ["no monitor and a saved rate", null, 120, ["Авто", "120 Гц", "Не передавать"]],
    ["the saved rate among the monitor's", monitor([144, 60, 144]), 144, ["Авто — 144 Гц", "144 Гц", "60 Гц", "Не передавать"]],
    ["the two special values saved", monitor([60]), 1, ["Авто — 144 Гц", "60 Гц", "Не передавать"]],
    ["rates that are no rates", monitor([0, 1, -60, 59.94, "75", null, 100]), 0, ["Авто — 144 Гц", "100 Гц", "Не передавать"]],
  ])("with %s", (_, given, saved, expected) => {
    expect(labels(given, saved)).toEqual(expected);
  });

  it("reads a monitor record without a list of rates", () => {
    const broken = { width: 800, height: 600, freq: 60, rates: null } as unknown as MonitorInfo;
    expect(labels(broken, 0)).toEqual(["Авто — 60 Гц", "Не передавать"]);
  });
});
