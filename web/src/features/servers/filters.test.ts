import { describe, expect, it } from "vitest";
import type { ServerItem } from "../../bridge";
import { serverItem } from "../../testing/records";
import {
  FILTERS_KEY,
  arrange,
  filterOptions,
  filterServers,
  parseFilters,
  readFilters,
  sortServers,
  writeFilters,
  type Filters,
} from "./filters";

function server(id: string, fields: Partial<ServerItem> = {}): ServerItem {
  return serverItem(id, { mode: "public", players: 5, ...fields });
}

const none: Filters = { sort: "online", q: "" };
const ids = (servers: readonly ServerItem[]) => servers.map((entry) => entry.id);

describe("parseFilters", () => {
  it.each<[string, string | null, ReturnType<typeof parseFilters>]>([
    ["nothing stored", null, { sort: "online" }],
    ["a text that does not parse", "{sort:", { sort: "online" }],
    ["a list", "[1,2]", { sort: "online" }],
    ["every field", JSON.stringify({ sort: "map", mode: "csdm", map: "de_nuke", country: "UA", not_empty: true, not_full: true, no_password: true }), { sort: "map", mode: "csdm", map: "de_nuke", country: "UA", not_empty: true, not_full: true, no_password: true }],
    ["a sort outside the three and a three-letter country", JSON.stringify({ sort: "ping", country: "RUS" }), { sort: "online" }],
    ["flags that are not exactly true", JSON.stringify({ sort: "name", not_empty: 1, not_full: "true", no_password: false }), { sort: "name" }],
    ["a mode over 32 and a map over 64 characters", JSON.stringify({ mode: "m".repeat(33), map: "d".repeat(65) }), { sort: "online" }],
    ["a mode of 32 and a map of 64 characters", JSON.stringify({ mode: "m".repeat(32), map: "d".repeat(64) }), { sort: "online", mode: "m".repeat(32), map: "d".repeat(64) }],
    ["fields of the wrong type", JSON.stringify({ sort: 1, mode: 5, map: null, country: ["RU"] }), { sort: "online" }],
  ])("%s", (_, text, expected) => {
    expect(parseFilters(text)).toEqual(expected);
  });

  it("reads defaults when storage fails and ignores a failing write", () => {
    const broken = {
      getItem: () => {
        throw new Error("SecurityError");
      },
      setItem: () => {
        throw new Error("QuotaExceededError");
      },
    } as unknown as Storage;
    expect(readFilters(broken)).toEqual({ sort: "online" });
    expect(() => writeFilters(broken, { sort: "name" })).not.toThrow();
  });

  it("writes the seven stored fields, leaving out those that are off", () => {
    localStorage.clear();
    writeFilters(localStorage, { sort: "map", mode: "", country: "RU", not_full: true, no_password: undefined });
    expect(JSON.parse(localStorage.getItem(FILTERS_KEY) ?? "null")).toEqual({ sort: "map", country: "RU", not_full: true });
  });
});

describe("filterServers", () => {
  const items = [
    server("pub", { hostname: "BRENVO Паблик", port: 27016 }),
    server("dm", { hostname: "CSDM Арена", mode: "CSDM", map: "aim_map", country: "UA", port: 27016 }),
    server("empty", { hostname: "Пустой", players: 0 }),
    server("full", { hostname: "Полный", players: 20, max: 20 }),
    server("zero", { hostname: "Без мест", players: 0, max: 0, mode: null }),
    server("locked", { hostname: "Клан", password: true, map: "De_Nuke" }),
  ];

  it.each<[string, Partial<Filters>, string[]]>([
    ["no filter", {}, ["pub", "dm", "empty", "full", "zero", "locked"]],
    ["a mode, in any case", { mode: "csdm" }, ["dm"]],
    ["a map, in any case", { map: "DE_NUKE" }, ["locked"]],
    ["a country", { country: "UA" }, ["dm"]],
    ["not empty", { not_empty: true }, ["pub", "dm", "full", "locked"]],
    ["not full, a server without places counting as full", { not_full: true }, ["pub", "dm", "empty", "locked"]],
    ["no password", { no_password: true }, ["pub", "dm", "empty", "full", "zero"]],
    ["a port number finds every server on that port", { q: "27016" }, ["pub", "dm"]],
    ["the name in any case, trimmed", { q: "  арена " }, ["dm"]],
    ["a blank search is no search", { q: "   " }, ["pub", "dm", "empty", "full", "zero", "locked"]],
    ["filters together", { not_empty: true, no_password: true, q: "brenvo" }, ["pub"]],
  ])("%s", (_, change, expected) => {
    expect(ids(filterServers(items, { ...none, ...change }))).toEqual(expected);
  });
});

describe("sortServers", () => {
  const items = [
    server("b", { hostname: "Ёлка", map: "de_nuke", players: 3 }),
    server("a", { hostname: "ель", map: "aim_map", players: 3 }),
    server("c", { hostname: "Альфа", map: "de_nuke", players: 9 }),
    server("d", { hostname: "Альфа", map: "aim_map", players: 3 }),
  ];

  it.each<[string, string[]]>([
    // Russian collation puts "Ё" beside "е", not before "А" as its code would; equal names go by id.
    ["name", ["c", "d", "b", "a"]],
    ["map", ["d", "a", "c", "b"]],
    ["online", ["c", "d", "b", "a"]],
    ["anything else", ["c", "d", "b", "a"]],
  ])("by %s", (sort, expected) => {
    expect(ids(sortServers(items, sort))).toEqual(expected);
  });
});

describe("arrange", () => {
  const promo = (top: number | null, mode_top: number | null, highlight = false) => ({ top, mode_top, highlight });
  const items = [
    server("plain"),
    server("top1", { promotion: promo(1, null) }),
    server("mode1", { promotion: promo(null, 1) }),
    server("both", { promotion: promo(2, 2) }),
    server("top0", { promotion: promo(0, null) }),
    server("lit", { promotion: promo(null, null, true) }),
  ];

  it.each<[string, Partial<Filters>, string[], string[]]>([
    ["the general top in ascending rank", {}, ["top0", "top1", "both", "plain", "mode1", "lit"], ["top0", "top1", "both"]],
    ["with a mode, its own top first, a server listed once", { mode: "public" }, ["mode1", "both", "top0", "top1", "plain", "lit"], ["mode1", "both", "top0", "top1"]],
    ["none while searching", { q: "o" }, ["plain", "top1", "mode1", "both", "top0", "lit"], []],
  ])("%s", (_, change, rows, promoted) => {
    const arranged = arrange(items, { ...none, ...change });
    expect(ids(arranged.rows)).toEqual(rows);
    expect([...arranged.promoted]).toEqual(promoted);
  });

  it("keeps the sorted order between equal ranks", () => {
    const tied = [server("x", { promotion: promo(1, null) }), server("y", { promotion: promo(1, null) })];
    expect(ids(arrange(tied, none).rows)).toEqual(["x", "y"]);
  });
});

describe("filterOptions", () => {
  it("counts values, most frequent first, ties by text, leaving out empty ones", () => {
    const items = [
      server("1", { mode: "Public", map: "De_Dust2", country: "RU" }),
      server("2", { mode: "public", map: "de_dust2", country: "UA" }),
      server("3", { mode: "csdm", map: "aim_map", country: "" }),
      server("4", { mode: null, map: "", country: null }),
      server("5", { mode: "classic", map: "aim_map", country: "RU" }),
    ];
    expect(filterOptions(items)).toEqual({
      modes: [
        { value: "public", count: 2 },
        { value: "classic", count: 1 },
        { value: "csdm", count: 1 },
      ],
      maps: [
        { value: "aim_map", count: 2 },
        { value: "de_dust2", count: 2 },
      ],
      countries: [
        { value: "RU", count: 2 },
        { value: "UA", count: 1 },
      ],
    });
  });
});
