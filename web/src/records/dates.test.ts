import { describe, expect, it } from "vitest";
import { chatDay, timeOfDay } from "./dates";

// Local times, as the labels count days by the computer's own calendar.
const at = (year: number, month: number, day: number, hour = 12) => new Date(year, month - 1, day, hour).toISOString();

describe("chatDay", () => {
  const now = new Date(2025, 2, 2, 15);

  it.each<[string, unknown, unknown, Date, string | null]>([
    ["today", at(2025, 3, 2, 1), null, now, "Сегодня"],
    ["yesterday", at(2025, 3, 1, 23), null, now, "Вчера"],
    ["31 December asked on 1 January", at(2024, 12, 31), null, new Date(2025, 0, 1, 9), "Вчера"],
    ["two days earlier, of last year", at(2024, 12, 30), null, new Date(2025, 0, 1, 9), "30 декабря 2024 г."],
    ["earlier this year", at(2025, 2, 14), null, now, "14 февраля"],
    ["the same day as the previous entry", at(2025, 2, 14, 20), at(2025, 2, 14, 8), now, null],
    ["a day after the previous entry", at(2025, 3, 2), at(2025, 3, 1), now, "Сегодня"],
    ["after a previous entry that is no valid time", at(2025, 3, 1), "x", now, "Вчера"],
    ["no time", "", null, now, null],
    ["no valid time", "вчера вечером", null, now, null],
    ["a number", 1740916800000, null, now, null],
  ])("labels %s", (_, value, previous, when, expected) => {
    expect(chatDay(value, previous, when)).toBe(expected);
  });

  it("gives two-digit hours and minutes, nothing for no valid time", () => {
    expect(timeOfDay(new Date(2025, 2, 2, 7, 5).toISOString())).toBe("07:05");
    expect(timeOfDay("не время")).toBe("");
  });
});
