/*
 * Times of the service's records (ISO 8601 UTC texts) as the player reads them: in the ru-RU
 * locale and the computer's own time zone. A missing or invalid time gives no text at all.
 */

const dayAndMonth = new Intl.DateTimeFormat("ru-RU", { day: "numeric", month: "long" });
const dayMonthYear = new Intl.DateTimeFormat("ru-RU", { day: "numeric", month: "long", year: "numeric" });
const shortDate = new Intl.DateTimeFormat("ru-RU", { day: "numeric", month: "short", year: "numeric" });
const shortDateTime = new Intl.DateTimeFormat("ru-RU", {
  day: "numeric",
  month: "short",
  year: "numeric",
  hour: "2-digit",
  minute: "2-digit",
});
const numericDate = new Intl.DateTimeFormat("ru-RU", { dateStyle: "short" });
const hoursMinutes = new Intl.DateTimeFormat("ru-RU", { hour: "2-digit", minute: "2-digit" });

const TODAY = "Сегодня";
const YESTERDAY = "Вчера";

/** The time of a record's text, or null when it is missing or no valid time. */
export function parseTime(value: unknown): Date | null {
  if (typeof value !== "string" || value === "") return null;
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? null : date;
}

function sameDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

/**
 * The day label of a history: "Сегодня", "Вчера" or the date (with its year when that is not
 * this year). Null for no valid time, and when `previous` falls on the same day, so a history
 * labels only the first entry of each day.
 */
export function chatDay(value: unknown, previous: unknown = null, now: Date = new Date()): string | null {
  const date = parseTime(value);
  if (date === null) return null;
  const before = parseTime(previous);
  if (before !== null && sameDay(date, before)) return null;
  if (sameDay(date, now)) return TODAY;
  const yesterday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1);
  if (sameDay(date, yesterday)) return YESTERDAY;
  return (date.getFullYear() === now.getFullYear() ? dayAndMonth : dayMonthYear).format(date);
}

/** Two-digit hours and minutes, or "" for no valid time. */
export function timeOfDay(value: unknown): string {
  const date = parseTime(value);
  return date === null ? "" : hoursMinutes.format(date);
}

/** Day, short month and year, or "" for no valid time. */
export function shortDay(value: unknown): string {
  const date = parseTime(value);
  return date === null ? "" : shortDate.format(date);
}

/** Day, short month, year, hours and minutes, or "" for no valid time. */
export function shortDayTime(value: unknown): string {
  const date = parseTime(value);
  return date === null ? "" : shortDateTime.format(date);
}

/** The short numeric date ("02.03.2025"), or "" for no valid time. */
export function numericDay(value: unknown): string {
  const date = parseTime(value);
  return date === null ? "" : numericDate.format(date);
}
