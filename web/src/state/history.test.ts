import { describe, expect, it } from "vitest";
import { HISTORY_LIMIT, historyKey, readHistory, storeVisit, type Visit } from "./history";

const KEY = "brenvo.history.v1.guest";

function storageWith(text: string | null): Storage {
  const store = new Map<string, string>();
  if (text !== null) store.set(KEY, text);
  return {
    get length() {
      return store.size;
    },
    key: (index: number) => [...store.keys()][index] ?? null,
    getItem: (key: string) => store.get(key) ?? null,
    setItem: (key: string, value: string) => void store.set(key, value),
    removeItem: (key: string) => void store.delete(key),
    clear: () => store.clear(),
  };
}

const visit = (id: string, at = 1700000000000, kind: Visit["kind"] = "connected"): Visit => ({
  id,
  hostname: `Сервер ${id}`,
  kind,
  at,
});

describe("historyKey", () => {
  it.each([
    [undefined, undefined],
    [null, "brenvo.history.v1.guest"],
    ["7c9e6679-7425-40de-944b-e07fc1f90ae7", "brenvo.history.v1.account.7c9e6679-7425-40de-944b-e07fc1f90ae7"],
  ])("for %s is %s", (accountId, key) => {
    expect(historyKey(accountId)).toBe(key);
  });
});

describe("readHistory", () => {
  const good = visit("a");

  it.each<[string, string | null, Visit[], boolean]>([
    ["nothing stored is an empty history", null, [], false],
    ["an empty list", "[]", [], false],
    ["text that is not JSON is unreadable", "{oops", [], true],
    ["an object is unreadable", JSON.stringify({ id: "a" }), [], true],
    ["a number is unreadable", "42", [], true],
    ["null is unreadable", "null", [], true],
    ["extra fields are dropped", JSON.stringify([{ ...good, password: "x", hostname: good.hostname }]), [good], false],
    [
      "damaged entries are skipped, the rest kept in order",
      JSON.stringify([
        null,
        "a",
        [good],
        { ...good, id: "" },
        { ...good, id: 7 },
        { ...good, id: "b", hostname: null },
        { ...good, id: "c", kind: "lan" },
        { ...good, id: "d", at: 0 },
        { ...good, id: "e", at: -5 },
        { ...good, id: "f", at: 1.5 },
        { ...good, id: "g", at: "1700000000000" },
        { ...good, id: "h", at: 8640000000000001 },
        { ...good, id: "i", at: 2 ** 60 },
        good,
        { ...good, hostname: "повтор" },
        { ...good, id: "j", kind: "steam", at: 8640000000000000 },
      ]),
      [good, { ...good, id: "j", kind: "steam", at: 8640000000000000 }],
      false,
    ],
  ])("%s", (_, stored, visits, unreadable) => {
    expect(readHistory(storageWith(stored), KEY)).toEqual({ visits, unreadable });
  });

  it("takes at most ten of eleven valid entries", () => {
    const eleven = Array.from({ length: 11 }, (_, index) => visit(`s${index}`, 1000 + index));
    const { visits } = readHistory(storageWith(JSON.stringify(eleven)), KEY);
    expect(visits).toHaveLength(HISTORY_LIMIT);
    expect(visits.map((entry) => entry.id)).toEqual(eleven.slice(0, 10).map((entry) => entry.id));
  });

  it("counts a storage that refuses to be read as unreadable", () => {
    const storage = storageWith(null);
    storage.getItem = () => {
      throw new Error("SecurityError");
    };
    expect(readHistory(storage, KEY)).toEqual({ visits: [], unreadable: true });
  });
});

describe("storeVisit", () => {
  it("puts the visit in front, drops the server's older one and keeps ten", () => {
    const older = Array.from({ length: 10 }, (_, index) => visit(`s${index}`, 1000 + index));
    const storage = storageWith(JSON.stringify(older));
    storeVisit(storage, KEY, visit("s4", 5000, "steam"));
    const { visits } = readHistory(storage, KEY);
    expect(visits.map((entry) => entry.id)).toEqual(["s4", "s0", "s1", "s2", "s3", "s5", "s6", "s7", "s8", "s9"]);
    storeVisit(storage, KEY, visit("new", 6000));
    expect(readHistory(storage, KEY).visits.map((entry) => entry.id)).toEqual([
      "new", "s4", "s0", "s1", "s2", "s3", "s5", "s6", "s7", "s8",
    ]);
  });

  it("replaces a damaged value with a readable one", () => {
    const storage = storageWith("not json");
    storeVisit(storage, KEY, visit("a"));
    expect(readHistory(storage, KEY)).toEqual({ visits: [visit("a")], unreadable: false });
  });
});
