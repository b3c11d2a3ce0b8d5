/*
 * How the profile shows the service's numbers and times: in the ru-RU locale, times in local
 * time. A time that does not read as one is shown as a dash rather than failing the screen.
 */
const NO_VALUE = "—";
const DAY_MS = 86400000;

const numbers = new Intl.NumberFormat("ru-RU");
const twoDecimals = new Intl.NumberFormat("ru-RU", { minimumFractionDigits: 2, maximumFractionDigits: 2 });
const dayMonth = new Intl.DateTimeFormat("ru-RU", { day: "numeric", month: "long" });
const dayMonthYear = new Intl.DateTimeFormat("ru-RU", { day: "numeric", month: "long", year: "numeric" });
const clock = new Intl.DateTimeFormat("ru-RU", { hour: "2-digit", minute: "2-digit" });

export function formatNumber(value: number): string {
  return numbers.format(value);
}

export function formatDecimal(value: number): string {
  return twoDecimals.format(value);
}

/** A whole percent of `part` in `whole`, or null when there is no whole. */
export function percentOf(part: number, whole: number): number | null {
  return whole > 0 ? Math.round((part / whole) * 100) : null;
}

function parse(time: unknown): Date | null {
  if (typeof time !== "string") return null;
  const date = new Date(time);
  return Number.isNaN(date.getTime()) ? null : date;
}

/** "5 марта". */
export function formatDayMonth(time: unknown): string {
  const date = parse(time);
  return date === null ? NO_VALUE : dayMonth.format(date);
}

/** "5 марта 2024", without the locale's trailing " г.". */
export function formatDayMonthYear(time: unknown): string {
  const date = parse(time);
  return date === null ? NO_VALUE : dayMonthYear.format(date).replace(/ г\.$/, "");
}

function startOfDay(date: Date): number {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate()).getTime();
}

/**
 * "сегодня 18:05", "вчера 23:40" or "5 марта", by calendar days in local time; without the
 * time when `withTime` is false.
 */
export function formatRelativeDay(time: unknown, now: Date, withTime = true): string {
  const date = parse(time);
  if (date === null) return NO_VALUE;
  // Rounded, since a day across a clock change is not 24 hours long.
  const days = Math.round((startOfDay(now) - startOfDay(date)) / DAY_MS);
  const at = withTime ? ` ${clock.format(date)}` : "";
  if (days === 0) return `сегодня${at}`;
  if (days === 1) return `вчера${at}`;
  return dayMonth.format(date);
}

/** A table's word for a value from the service; a value the table lacks is shown as it comes. */
export function wordFor(table: Readonly<Record<string, string>>, value: unknown): string {
  if (typeof value === "string" && Object.hasOwn(table, value)) return table[value] ?? value;
  return value === null || value === undefined ? "" : String(value);
}
