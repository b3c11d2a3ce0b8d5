import { describe, expect, it } from "vitest";
import { chatDay, timeOfDay } from "./dates";

// Local times, so the cases hold in any time zone the tests run in.
const at = (year: number, month: number, day: number, hour = 12, minute = 0) => new Date(year, month - 1, day, hour, minute).toISOString();
const now = new Date(2025, 0, 1, 9, 30);

// The day labels as the public chat and the messages view use them.
describe("chatDay", () => {
  it.each<[string, string | null, string | undefined, string | null]>([
    ["an empty date", "", undefined, null],
    ["no time", "вчера", undefined, null],
    ["the previous line's day", at(2024, 12, 20, 23, 59), at(2024, 12, 20, 0, 1), null],
    ["today", at(2025, 1, 1, 0, 5), undefined, "Сегодня"],
    ["today after yesterday", at(2025, 1, 1, 0, 5), at(2024, 12, 31, 23, 55), "Сегодня"],
    ["31 December of last year on 1 January", at(2024, 12, 31, 23, 0), undefined, "Вчера"],
    ["two days earlier, with its year", at(2024, 12, 30), undefined, "30 декабря 2024 г."],
    ["a day of this year", at(2025, 1, 1), at(2024, 1, 1), "Сегодня"],
    ["an invalid previous date", at(2024, 12, 31), "x", "Вчера"],
  ])("%s", (_, date, previous, label) => {
    expect(chatDay(date, previous, now)).toBe(label);
  });

  it("names a day of the current year without the year", () => {
    expect(chatDay(at(2025, 3, 8), undefined, new Date(2025, 5, 1))).toBe("8 марта");
  });
});

describe("timeOfDay", () => {
  it("shows two-digit hours and minutes", () => {
    expect(timeOfDay(at(2025, 1, 1, 7, 5))).toBe("07:05");
    expect(timeOfDay(null)).toBe("");
  });
});
