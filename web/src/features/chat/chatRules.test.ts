import { describe, expect, it } from "vitest";
import { chatLine } from "../../testing/social";
import { changeChatView, chatMatches, initialChatView, newLines, selectedMatch, stepMatch } from "./chatRules";

// Lines 1 to 5; the viewer is account-0, who wrote line 3.
const five = [1, 2, 3, 4, 5].map((n) => chatLine(n));

describe("newLines", () => {
  it.each<[string, string | null, boolean, boolean, { lastSeen: string | null; count: number }]>([
    ["at the bottom", "line-2", true, false, { lastSeen: "line-5", count: 0 }],
    ["muted", "line-2", false, true, { lastSeen: "line-5", count: 0 }],
    ["the last seen line gone", "line-0", false, false, { lastSeen: "line-5", count: 0 }],
    ["before any line", null, false, false, { lastSeen: "line-5", count: 0 }],
    ["away: others' lines after the last seen", "line-2", false, false, { lastSeen: "line-2", count: 2 }],
  ])("%s", (_, lastSeen, stuck, muted, seen) => {
    expect(newLines(five, lastSeen, stuck, muted, "account-0")).toEqual(seen);
  });

  it("counts lines of players without an account and every line without a viewer", () => {
    const lines = [chatLine(1), chatLine(2, { account_id: null }), chatLine(3)];
    expect(newLines(lines, "line-1", false, false, "account-0").count).toBe(1);
    expect(newLines(lines, "line-1", false, false, null).count).toBe(2);
  });

  it("keeps counting from the line seen last as the player scrolls away and lines arrive", () => {
    let view = changeChatView(initialChatView("account-0", false), { lines: five.slice(0, 2) });
    view = changeChatView(view, { stuck: false });
    view = changeChatView(view, { lines: five });
    expect(view.seen).toEqual({ lastSeen: "line-2", count: 2 });
    const muted = changeChatView(view, { muted: true });
    expect(muted.seen).toEqual({ lastSeen: "line-5", count: 0 });
    expect(changeChatView(muted, { muted: true })).toBe(muted);
  });
});

describe("the chat search", () => {
  const lines = [
    chatLine(1, { body: "Кто на ДАСТ?" }),
    chatLine(2, { display_name: "Даст_Мастер", body: "я" }),
    chatLine(3, { body: "нет" }),
    chatLine(4, { body: "даст2 лучше" }),
  ];

  it("matches body or author in any case, newest chosen unless the choice still matches", () => {
    const matches = chatMatches(lines, "  даст ");
    expect(matches.map((line) => line.id)).toEqual(["line-1", "line-2", "line-4"]);
    expect(chatMatches(lines, "   ")).toEqual([]);
    expect(selectedMatch(matches, null)?.id).toBe("line-4");
    expect(selectedMatch(matches, "line-2")?.id).toBe("line-2");
    expect(selectedMatch(matches, "line-3")?.id).toBe("line-4");
    expect(selectedMatch([], "line-3")).toBeNull();
  });

  it("steps to the older and the newer match, wrapping around", () => {
    const matches = chatMatches(lines, "даст");
    const at = (id: string) => matches.find((line) => line.id === id) ?? null;
    expect(stepMatch(matches, at("line-4"), -1)?.id).toBe("line-2");
    expect(stepMatch(matches, at("line-1"), -1)?.id).toBe("line-4");
    expect(stepMatch(matches, at("line-4"), 1)?.id).toBe("line-1");
    expect(stepMatch([], null, 1)).toBeNull();
  });
});
