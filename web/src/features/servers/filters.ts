/*
 * The server list's filters, sort and promoted rows. The filters but the search text are kept
 * in local storage; the stored text is outside input, read field by field with defaults.
 */
import type { ServerItem } from "../../bridge";
import { serverAddress } from "./servers";

export const FILTERS_KEY = "brenvo-server-filters-v1";

export type SortOrder = "online" | "name" | "map";

/** What is stored: the sort, the three choices and the three flags (absent when off). */
export interface StoredFilters {
  sort: SortOrder;
  mode?: string;
  map?: string;
  country?: string;
  not_empty?: true;
  not_full?: true;
  no_password?: true;
}

/** The screen's filters: the stored ones and the search text, which is never stored. */
export interface Filters extends StoredFilters {
  q: string;
}

const SORTS: readonly SortOrder[] = ["online", "name", "map"];
const MODE_LIMIT = 32;
const MAP_LIMIT = 64;
const FLAGS = ["not_empty", "not_full", "no_password"] as const;

function textUpTo(value: unknown, limit: number): string | undefined {
  return typeof value === "string" && value.length <= limit ? value : undefined;
}

/** Reads a stored record; whatever is missing or damaged takes its default. */
export function parseFilters(text: string | null): StoredFilters {
  let value: unknown;
  try {
    value = text === null ? null : JSON.parse(text);
  } catch {
    value = null;
  }
  const record = typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
  const filters: StoredFilters = { sort: SORTS.find((sort) => sort === record.sort) ?? "online" };
  const mode = textUpTo(record.mode, MODE_LIMIT);
  const map = textUpTo(record.map, MAP_LIMIT);
  if (mode !== undefined) filters.mode = mode;
  if (map !== undefined) filters.map = map;
  if (typeof record.country === "string" && record.country.length === 2) filters.country = record.country;
  for (const flag of FLAGS) if (record[flag] === true) filters[flag] = true;
  return filters;
}

/** The stored part of the filters, the fields that are off or empty left out. */
export function storedPart(filters: StoredFilters): StoredFilters {
  const stored: StoredFilters = { sort: filters.sort };
  if (filters.mode) stored.mode = filters.mode;
  if (filters.map) stored.map = filters.map;
  if (filters.country) stored.country = filters.country;
  for (const flag of FLAGS) if (filters[flag] === true) stored[flag] = true;
  return stored;
}

export function readFilters(storage: Storage | null): StoredFilters {
  try {
    return parseFilters(storage?.getItem(FILTERS_KEY) ?? null);
  } catch {
    return parseFilters(null);
  }
}

/** Stores the filters; a failing write is ignored, the screen keeps them for its life. */
export function writeFilters(storage: Storage | null, filters: StoredFilters): void {
  try {
    storage?.setItem(FILTERS_KEY, JSON.stringify(storedPart(filters)));
  } catch {
    // Nothing to do: the next opening starts from the defaults.
  }
}

/** The search text as it is matched: trimmed and lower-cased; empty means no search. */
export function searchText(filters: Pick<Filters, "q">): string {
  return filters.q.trim().toLowerCase();
}

/** True when a filter or the search narrows the list (the sort does not). */
export function anyFilter(filters: Filters): boolean {
  return Boolean(filters.mode || filters.map || filters.country || searchText(filters)) || FLAGS.some((flag) => filters[flag]);
}

export function filterServers(items: readonly ServerItem[], filters: Filters): ServerItem[] {
  const q = searchText(filters);
  const mode = filters.mode?.toLowerCase();
  const map = filters.map?.toLowerCase();
  return items.filter((server) => {
    if (mode && (server.mode ?? "").toLowerCase() !== mode) return false;
    if (map && server.map.toLowerCase() !== map) return false;
    if (filters.country && server.country !== filters.country) return false;
    if (filters.not_empty && server.players === 0) return false;
    // A server that announces no places counts as full here.
    if (filters.not_full && server.players >= server.max) return false;
    if (filters.no_password && server.password) return false;
    if (q && !server.hostname.toLowerCase().includes(q) && !serverAddress(server).includes(q)) return false;
    return true;
  });
}

const collator = new Intl.Collator("ru");

function byName(a: ServerItem, b: ServerItem): number {
  return collator.compare(a.hostname, b.hostname) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);
}

const orders: Readonly<Record<SortOrder, (a: ServerItem, b: ServerItem) => number>> = {
  name: byName,
  map: (a, b) => collator.compare(a.map, b.map) || b.players - a.players || byName(a, b),
  online: (a, b) => b.players - a.players || byName(a, b),
};

/** Sorted by the order's rule; any other value sorts as "online". */
export function sortServers(items: readonly ServerItem[], sort: string): ServerItem[] {
  const order = Object.hasOwn(orders, sort) ? orders[sort as SortOrder] : orders.online;
  return [...items].sort(order);
}

function rankOf(rank: number | null | undefined): number | null {
  return typeof rank === "number" && Number.isFinite(rank) ? rank : null;
}

export interface Arranged {
  rows: ServerItem[];
  /** Ids of the rows placed on top by promotion. */
  promoted: ReadonlySet<string>;
}

/**
 * The promoted rows first (none while searching): with a mode chosen, the mode's own top in
 * ascending rank, then the general top in ascending rank; then every other row in its order.
 */
export function arrange(sorted: readonly ServerItem[], filters: Filters): Arranged {
  if (searchText(filters)) return { rows: [...sorted], promoted: new Set() };
  const taken = new Set<string>();
  const top: ServerItem[] = [];
  const take = (rank: (server: ServerItem) => number | null) => {
    const ranked = sorted.filter((server) => !taken.has(server.id) && rank(server) !== null);
    ranked.sort((a, b) => (rank(a) ?? 0) - (rank(b) ?? 0));
    for (const server of ranked) {
      taken.add(server.id);
      top.push(server);
    }
  };
  if (filters.mode) take((server) => rankOf(server.promotion?.mode_top));
  take((server) => rankOf(server.promotion?.top));
  return { rows: [...top, ...sorted.filter((server) => !taken.has(server.id))], promoted: taken };
}

export interface Option {
  value: string;
  count: number;
}

/** The values with their number of servers, most frequent first; empty values left out. */
export function optionsOf(values: ReadonlyArray<string | null | undefined>): Option[] {
  const counts = new Map<string, number>();
  for (const value of values) if (typeof value === "string" && value !== "") counts.set(value, (counts.get(value) ?? 0) + 1);
  return [...counts]
    .map(([value, count]) => ({ value, count }))
    .sort((a, b) => b.count - a.count || (a.value < b.value ? -1 : a.value > b.value ? 1 : 0));
}

export interface FilterOptions {
  modes: Option[];
  maps: Option[];
  countries: Option[];
}

export function filterOptions(items: readonly ServerItem[]): FilterOptions {
  return {
    modes: optionsOf(items.map((server) => server.mode?.toLowerCase())),
    maps: optionsOf(items.map((server) => server.map.toLowerCase())),
    countries: optionsOf(items.map((server) => server.country)),
  };
}
