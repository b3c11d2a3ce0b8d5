import { describe, expect, it } from "vitest";
import { directoryEntry } from "../../testing/social";
import { afterRequest, canBlock, killsPerDeath, readCard } from "./card";
import { narrowed, nextOwnMode, ownButton, requestAction, requestStatus } from "./directory";
import { readDirectoryPage, readRelationshipChange } from "./directoryClient";
import { readLink } from "./links";
import { directoryTexts } from "./texts";

// The service may send anything in place of a field.
const entry = (n: number, fields: Record<string, unknown> = {}) => ({ ...directoryEntry(n), ...fields });

describe("a friend request from the directory", () => {
  it.each([
    [null, "request"],
    ["outgoing", "request"],
    ["incoming", "accept"],
  ] as const)("to a player with relationship %s sends %s", (relationship, action) => {
    expect(requestAction(relationship)).toBe(action);
  });

  it.each([
    ["friends", directoryTexts.nowFriends],
    ["incoming", directoryTexts.alreadyIncoming],
    ["outgoing", directoryTexts.requested],
  ] as const)("answered %s reads %s", (relationship, status) => {
    expect(requestStatus(relationship)).toBe(status);
  });
});

describe("the own listing", () => {
  it.each([
    ["any", "any", null, "hide"],
    ["mix", "any", "mix", "save"],
    ["mix", null, "mix", "add"],
    ["any", undefined, "any", "add"],
  ] as const)("choosing %s while listed as %s sends %s with the button %s", (chosen, own, sent, button) => {
    expect(nextOwnMode(chosen, own)).toBe(sent);
    expect(ownButton(chosen, own)).toBe(button);
  });

  it.each([
    ["", "", 0, false],
    ["   ", "", 0, false],
    ["ёж", "", 0, true],
    ["", "mix", 0, true],
    ["", "", 12, true],
  ] as const)("search %j, filter %j and offset %i narrow the list: %s", (search, mode, offset, expected) => {
    expect(narrowed(search, mode, offset)).toBe(expected);
  });
});

describe("the directory's answers", () => {
  it("keeps the readable entries once each and drops damaged ones", () => {
    const page = readDirectoryPage({
      items: [
        entry(1, { relationship: "friends", avatar_url: "https://cdn.example/a.png" }),
        entry(1, { display_name: "второй раз" }),
        entry(2, { mode: "deathmatch" }),
        entry(3, { relationship: "blocked", display_name: { text: "не строка" } }),
        { display_name: "без id", mode: "any" },
        "строка",
        null,
      ],
      more: "yes",
      mode: "mix",
    });
    expect(page).toEqual({
      items: [entry(1, { relationship: "friends", avatar_url: "https://cdn.example/a.png" }), entry(3, { display_name: "" })],
      more: false,
      mode: "mix",
    });
  });

  it("reads no entries, no further page and no own listing from an answer that is no page", () => {
    for (const answer of [null, "page", [entry(1)], { items: "many", mode: "everything" }])
      expect(readDirectoryPage(answer)).toEqual({ items: [], more: false, mode: null });
  });

  it("holds a bounded number of entries from a huge answer", () => {
    const items = Array.from({ length: 100000 }, (_, n) => entry(n));
    expect(readDirectoryPage({ items, more: true, mode: null }).items).toHaveLength(100);
  });

  it.each([
    [{ relationship: "friends" }, "friends"],
    [{ relationship: "blocked" }, null],
    [{}, null],
    [null, null],
  ])("a relationship change %j reads %s", (answer, relationship) => {
    expect(readRelationshipChange(answer)).toBe(relationship);
  });
});

describe("the links of the directory", () => {
  it.each([
    ["/profile/30000000-0000-4000-8000-000000000001", { kind: "profile", accountId: "30000000-0000-4000-8000-000000000001" }],
    ["/profile/", { kind: "other" }],
    ["/community/players", { kind: "players" }],
    ["/community/chat", { kind: "chat" }],
    ["/friends", { kind: "friends" }],
    ["/servers", { kind: "other" }],
    ["/friends/extra", { kind: "other" }],
  ])("%s opens %j", (path, link) => {
    expect(readLink(path)).toEqual(link);
  });
});

describe("the player card", () => {
  const answer = {
    display_name: "Снайпер",
    avatar_url: null,
    mine: false,
    participant_badge: true,
    looking_for: "mix",
    relationship: null,
    can_request: true,
    stats: { rating: 1520, rounds_won: 311, kills: 450, deaths: 300, assists: 41 },
    profile_stats: "friends",
  };
  const card = readCard(answer);

  it("reads the answer, leaving out what it does not say", () => {
    expect(card).toEqual(answer);
    expect("can_block" in card).toBe(false);
  });

  it("reads a damaged answer as a card with nothing to offer", () => {
    const nothing = {
      display_name: "",
      avatar_url: null,
      mine: false,
      participant_badge: false,
      looking_for: null,
      relationship: null,
      can_request: false,
      stats: null,
      profile_stats: null,
    };
    expect(readCard({ display_name: 7, mine: "yes", looking_for: "всё", stats: { rating: 1, kills: -1 }, profile_stats: "all" })).toEqual(nothing);
    expect(readCard(null)).toEqual(nothing);
  });

  it.each([
    [{ can_request: true }, true],
    [{ can_request: false }, false],
    [{ can_request: true, can_block: false }, false],
    [{ can_request: false, can_block: true }, true],
  ])("%j offers the block: %s", (fields, offered) => {
    expect(canBlock(readCard(fields))).toBe(offered);
  });

  it.each([
    [450, 300, "1,50"],
    [7, 3, "2,33"],
    [12, 0, "—"],
    [0, 5, "0,00"],
  ])("K/D of %i kills and %i deaths reads %s", (kills, deaths, text) => {
    expect(killsPerDeath(kills, deaths)).toBe(text);
  });

  it("after a request allows no second one, allows the block and takes the answer or outgoing", () => {
    expect(afterRequest(card, undefined)).toMatchObject({ can_request: false, can_block: true, relationship: "outgoing" });
    expect(afterRequest(card, "friends").relationship).toBe("friends");
  });
});
