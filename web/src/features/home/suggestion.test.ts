import { describe, expect, it } from "vitest";
import type { ServerItem } from "../../bridge";
import { serverItem } from "../../testing/records";
import { suggestServer } from "./suggestion";

const server = serverItem;

describe("suggestServer", () => {
  it("offers the newest visit's server while listed, however full or locked", () => {
    const visited = server("visited", { players: 32, max: 32, password: true });
    expect(suggestServer([server("open", { players: 10, mode: "public" }), visited], "visited")).toBe(visited);
  });

  it.each<[string, ServerItem[], string | null]>([
    ["players count most", [server("public-empty", { mode: "Public", brenvo: true }), server("busy", { players: 1 })], "busy"],
    ["then the easy modes", [server("csdm", { players: 5 }), server("classic", { players: 1, mode: "classic" })], "classic"],
    ["then the community's own", [server("other", { players: 2 }), server("own", { players: 2, brenvo: true })], "own"],
    ["on equal points more players", [server("twelve", { players: 12 }), server("thirty", { players: 30 })], "thirty"],
    ["on equal players the earlier one", [server("first", { players: 12 }), server("second", { players: 12 })], "first"],
    ["never a locked, full or placeless server", [server("locked", { password: true }), server("full", { players: 20, max: 20 }), server("zero", { max: 0 })], null],
    ["nothing listed", [], null],
  ])("%s", (_, items, expected) => {
    expect(suggestServer(items, undefined)?.id ?? null).toBe(expected);
  });

  it("makes no offer from password servers when the visit is not listed", () => {
    expect(suggestServer([server("a", { password: true, players: 3 })], "gone")).toBeNull();
  });
});
