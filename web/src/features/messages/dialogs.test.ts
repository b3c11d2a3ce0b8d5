import { describe, expect, it } from "vitest";
import type { DialogSummary } from "../../records/types";
import { dialogSummary } from "../../testing/social";
import { dialogLine, dialogTime, keptDrafts, shownDialogs, totalUnread } from "./dialogs";

const list = [dialogSummary("Снайпер", { unread: 2 }), dialogSummary("снегирь"), dialogSummary("Ракета", { unread: 5 })];

describe("the dialog list", () => {
  it.each<[string, boolean, string[]]>([
    ["", false, ["Снайпер", "снегирь", "Ракета"]],
    ["  СН ", false, ["Снайпер", "снегирь"]],
    ["", true, ["Снайпер", "Ракета"]],
    ["сн", true, ["Снайпер"]],
    ["зорро", false, []],
  ])("search %j, unread only %s", (search, unreadOnly, names) => {
    expect(shownDialogs(list, search, unreadOnly).map((entry) => entry.display_name)).toEqual(names);
  });

  it("sums the unread of every dialog, shown or not", () => {
    expect(totalUnread(list)).toBe(7);
    expect(totalUnread([])).toBe(0);
  });

  it.each<[string, Partial<DialogSummary>, string | undefined, string]>([
    ["a draft first", { created_at: null }, "го?", "Черновик · го?"],
    ["no message yet", { created_at: null }, undefined, "Начать разговор"],
    ["the peer's last message", {}, "", "привет"],
    ["the player's own", { mine: true }, undefined, "Вы · привет"],
    ["an invitation", { invitation: true, preview: null }, undefined, "Приглашение в игру"],
    ["the player's invitation", { mine: true, invitation: true }, undefined, "Вы · Приглашение в игру"],
    ["no preview", { preview: null }, undefined, ""],
  ])("second line: %s", (_, fields, draft, line) => {
    expect(dialogLine(dialogSummary("x", fields), draft)).toBe(line);
  });

  it("times today's last message by the clock and an older one by the day", () => {
    const now = new Date(2025, 2, 1, 20, 0);
    expect(dialogTime(dialogSummary("x", { created_at: new Date(2025, 2, 1, 9, 7).toISOString() }), now)).toBe("09:07");
    expect(dialogTime(dialogSummary("x", { created_at: new Date(2025, 1, 27, 9, 7).toISOString() }), now)).toBe("27 февр.");
    expect(dialogTime(dialogSummary("x", { created_at: null }), now)).toBe("");
  });

  it("drops the drafts of dialogs that are gone and keeps the record when none is", () => {
    const drafts = { Снайпер: "а", Ушёл: "б" };
    expect(keptDrafts(drafts, list)).toEqual({ Снайпер: "а" });
    const kept = { Снайпер: "а" };
    expect(keptDrafts(kept, list)).toBe(kept);
  });
});
