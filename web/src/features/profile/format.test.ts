import { describe, expect, it } from "vitest";
import { formatDayMonth, formatDayMonthYear, formatRelativeDay } from "./format";

// Local times, as the player's clock reads them.
const at = (day: number, hour: number, minute = 0) => new Date(2025, 2, day, hour, minute).toISOString();
const now = new Date(2025, 2, 10, 0, 30);

describe("the profile's dates", () => {
  it.each<[string, string, boolean, string]>([
    ["earlier today", at(10, 0, 5), true, "сегодня 00:05"],
    ["late yesterday", at(9, 23, 59), true, "вчера 23:59"],
    ["yesterday without the time", at(9, 1), false, "вчера"],
    ["two days ago", at(8, 22), true, "8 марта"],
    ["a later day", at(12, 10), true, "12 марта"],
  ])("gives %s by calendar days", (_, time, withTime, text) => {
    expect(formatRelativeDay(time, now, withTime)).toBe(text);
  });

  it("names the day with its month, and the year without the trailing г.", () => {
    expect(formatDayMonth(at(5, 12))).toBe("5 марта");
    expect(formatDayMonthYear(at(5, 12))).toBe("5 марта 2025");
  });

  it.each([["not a time"], [""], [null], [12]])("shows a dash for %j", (time) => {
    expect(formatRelativeDay(time, now)).toBe("—");
    expect(formatDayMonth(time)).toBe("—");
    expect(formatDayMonthYear(time)).toBe("—");
  });
});
