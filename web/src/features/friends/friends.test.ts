import { describe, expect, it, vi } from "vitest";
import { t } from "../../dictionary/dictionary";
import type { RecentPlayer } from "../../records/types";
import { testId } from "../../testing/records";
import { relationship as relation } from "../../testing/social";
import {
  canJoin,
  friendRows,
  incomingCount,
  isPlaying,
  readFriendGame,
  readRecentPlayers,
  readRelationships,
  readShowGameStatus,
  searchKey,
  type PlayerRow,
  type Players,
  type Presence,
} from "./friends";
import { joinFriendGame, JOIN_SETTLE, JoinCancelled } from "./join";
import { friendTexts } from "./texts";

const accountId = (n: number) => testId(3, n);
const recent = (n: number, name: string): RecentPlayer => ({ id: accountId(n), display_name: name, avatar_url: null, last_played_at: "2025-03-01T18:00:00Z" });
const fresh = { fresh: true, failed: false };
const playingFriend: PlayerRow = {
  ...relation(1, "Снайпер", { game_server: "Паблик", game_revision: "r1" }),
  unread: 0,
  last_played_at: null,
};
const names = (rows: { display_name: string }[]) => rows.map((row) => row.display_name);

const players: Players = {
  relationships: [
    relation(1, "Тихий", { unread: 1 }),
    relation(2, "Снайпер", { game_server: "BRENVO | Паблик #1", game_revision: "r1" }),
    relation(3, "Ракета", { unread: 4 }),
    relation(4, "Чужой", { status: "incoming" }),
    relation(5, "Гость", { status: "outgoing" }),
    relation(6, "Токсик", { status: "blocked" }),
    relation(7, "Новичок", { status: "incoming" }),
    relation(8, "Молчун"),
  ],
  recent: [recent(6, "Токсик"), recent(9, "Случайный"), recent(3, "Ракета")],
};

describe("the friends screen's lists", () => {
  it("puts playing friends first, then the most unread, else the answer's order", () => {
    expect(names(friendRows(players, "", fresh).friends)).toEqual(["Снайпер", "Ракета", "Тихий", "Молчун"]);
    // Without fresh presence nobody plays, so the unread decide.
    expect(names(friendRows(players, "", { fresh: false, failed: false }).friends)).toEqual(["Ракета", "Тихий", "Снайпер", "Молчун"]);
  });

  it("lists incoming requests before outgoing ones", () => {
    expect(names(friendRows(players, "", fresh).requests)).toEqual(["Чужой", "Новичок", "Гость"]);
  });

  it("shows a blocked player met recently only among the blocked, and a known one with its relationship", () => {
    const rows = friendRows(players, "", fresh);
    expect(names(rows.recent)).toEqual(["Случайный", "Ракета"]);
    expect(names(rows.blocked)).toEqual(["Токсик"]);
    expect(rows.recent[0]).toMatchObject({ status: null, unread: 0, last_played_at: "2025-03-01T18:00:00Z" });
    expect(rows.recent[1]).toMatchObject({ status: "friends", unread: 4, last_played_at: "2025-03-01T18:00:00Z" });
  });

  it("filters every list by the search, whatever the case and however й is written", () => {
    const composed = { relationships: [relation(1, "Злой Йожик"), relation(2, "Йод", { status: "incoming" })], recent: [] };
    // "й" typed as и with a combining breve, in capitals and with spaces around.
    const search = "  ЗЛОЙ И\u0306ОЖ ";
    expect(names(friendRows(composed, search, fresh).friends)).toEqual(["Злой Йожик"]);
    expect(friendRows(composed, search, fresh).requests).toEqual([]);
    expect(searchKey("Йод")).toBe(searchKey("И\u0306ОД"));
    // The count of incoming requests does not follow the search.
    expect(incomingCount(composed)).toBe(1);
  });

  it("has four empty lists before the first answer", () => {
    expect(friendRows(null, "", fresh)).toEqual({ friends: [], requests: [], recent: [], blocked: [] });
    expect(incomingCount(null)).toBe(0);
  });

  it.each<[string, boolean, boolean, Partial<PlayerRow>, Presence]>([
    ["a playing friend", true, true, {}, fresh],
    ["a friend in game without a revision", true, false, { game_revision: null }, fresh],
    ["stale presence", false, false, {}, { fresh: false, failed: false }],
    ["a load error", false, false, {}, { fresh: true, failed: true }],
    ["a request with a server", false, false, { status: "incoming" }, fresh],
    ["an empty server", false, false, { game_server: "" }, fresh],
  ])("%s: playing %s, joinable %s", (_, playing, joinable, fields, presence) => {
    const row = { ...playingFriend, ...fields };
    expect(isPlaying(row, presence)).toBe(playing);
    expect(canJoin(row, presence)).toBe(joinable);
  });
});

describe("the friends screen's answers", () => {
  it("keeps readable relationships once each, with a count of unread only when it is one", () => {
    const read = readRelationships({
      items: [
        { ...relation(1, "Тихий"), unread: 3 },
        { ...relation(1, "Дубль") },
        { ...relation(2, "Странный"), status: "enemy" },
        { ...relation(3, "Плохой счёт"), unread: -2, game_server: 5 },
        { id: "", status: "friends" },
        7,
      ],
    });
    expect(read).toEqual([{ ...relation(1, "Тихий"), unread: 3 }, relation(3, "Плохой счёт")]);
    expect(readRelationships({ items: Array.from({ length: 5000 }, (_, n) => relation(n, "x")) })).toHaveLength(1000);
    expect(readRelationships("items")).toEqual([]);
    expect(readRecentPlayers({ items: [{ id: accountId(1), display_name: null }] })).toEqual([
      { id: accountId(1), display_name: "", avatar_url: null, last_played_at: "" },
    ]);
  });

  it.each([
    [{ show_game_status: true }, true],
    [{ show_game_status: "yes" }, null],
    [null, null],
  ])("the switch of %j reads %s", (answer, value) => {
    expect(readShowGameStatus(answer)).toBe(value);
  });

  it("reads a friend's game with what is missing as null", () => {
    expect(readFriendGame({ game_revision: "r2" })).toEqual({ game_revision: "r2", server_id: null });
    expect(readFriendGame(null)).toEqual({ game_revision: null, server_id: null });
  });
});

describe("joining a friend's game", () => {
  const server = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";
  const friend = playingFriend;
  const live = () => ({ cancelled: false });
  const answering = (answer: unknown) => async () => answer;
  const now = { game_revision: "r1", server_id: server };

  it("asks where the friend plays now and joins that server, ending a moment later", async () => {
    vi.useFakeTimers();
    const ask = vi.fn(answering({ ...now, server_id: server.toUpperCase() }));
    const connect = vi.fn(async () => {});
    let done = false;
    const join = joinFriendGame(friend, ask, connect, live()).then(() => {
      done = true;
    });
    await vi.advanceTimersByTimeAsync(JOIN_SETTLE - 1);
    expect(ask).toHaveBeenCalledWith(friend.id);
    expect(connect).toHaveBeenCalledWith(server.toUpperCase());
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await join;
    expect(done).toBe(true);
    vi.useRealTimers();
  });

  it.each([
    ["another revision", { ...now, game_revision: "r2" }],
    ["a server id that is no UUID", { ...now, server_id: "../../servers" }],
    ["no server", { game_revision: "r1" }],
    ["no answer", null],
  ])("fails on %s and joins nothing", async (_, answer) => {
    const connect = vi.fn(async () => {});
    await expect(joinFriendGame(friend, answering(answer), connect, live())).rejects.toThrow(friendTexts.gameChanged);
    expect(connect).not.toHaveBeenCalled();
  });

  it("refuses a friend without a revision without asking", async () => {
    const ask = vi.fn(answering({}));
    await expect(joinFriendGame({ ...friend, game_revision: null }, ask, async () => {}, live())).rejects.toThrow(friendTexts.gameChanged);
    expect(ask).not.toHaveBeenCalled();
  });

  it("shows the play error's message when the game does not take the server", async () => {
    const join = joinFriendGame(friend, answering(now), () => Promise.reject("server_changed"), live());
    await expect(join).rejects.toThrow(t.servers.changed);
  });

  it("stops before the join when it was cancelled meanwhile", async () => {
    const handle = live();
    const connect = vi.fn(async () => {});
    const ask = async () => {
      handle.cancelled = true;
      return now;
    };
    await expect(joinFriendGame(friend, ask, connect, handle)).rejects.toBeInstanceOf(JoinCancelled);
    expect(connect).not.toHaveBeenCalled();
  });
});
