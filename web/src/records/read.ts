/*
 * The small readers every screen applies to the service's answers. An answer is outside input:
 * a reader keeps what a screen can show (texts as texts, flags as booleans, a bounded number of
 * entries) and drops the rest, so a damaged answer can neither break a screen nor make it draw
 * without end.
 */

export type Fields = Record<string, unknown>;

export const isFields = (value: unknown): value is Fields =>
  typeof value === "object" && value !== null && !Array.isArray(value);
export const text = (value: unknown) => (typeof value === "string" ? value : "");
export const textOrNull = (value: unknown) => (typeof value === "string" ? value : null);
export const idOf = (value: unknown) => (typeof value === "string" && value !== "" ? value : null);
/** A whole number of at least 0, or null for anything else. */
export const count = (value: unknown) => (Number.isSafeInteger(value) && (value as number) >= 0 ? (value as number) : null);
/** The value when it is one of `known`, else null. */
export const oneOf = <T extends string>(known: readonly T[], value: unknown): T | null => known.find((entry) => entry === value) ?? null;

/** The readable entries of a list, each key once (the screen keys its rows by it). */
export function list<T>(value: unknown, read: (entry: Fields) => T | null, keyOf: (record: T) => string, held: number): T[] {
  if (!Array.isArray(value)) return [];
  const kept = new Map<string, T>();
  for (const entry of value.slice(0, held)) {
    const record = isFields(entry) ? read(entry) : null;
    if (record !== null && !kept.has(keyOf(record))) kept.set(keyOf(record), record);
  }
  return [...kept.values()];
}

export const byId = (record: { id: string }) => record.id;

/** An id of the service's form: 8-4-4-4-12 hexadecimal digits, in either case. */
export const isUuid = (value: unknown): value is string =>
  typeof value === "string" && /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i.test(value);
