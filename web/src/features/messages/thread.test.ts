import { describe, expect, it } from "vitest";
import type { DirectMessage } from "../../records/types";
import { serverItem } from "../../testing/records";
import { readDialogs, readThread, THREAD_LIMIT, type SendBody } from "./messagesClient";
import { canJoin, inviteStatusText, inviteTitle, isOwn, oldestFirst, sendBody, unreadMark } from "./thread";

const peer = "peer";
const me = "me";

function message(id: string, sender: string, fields: Partial<DirectMessage> = {}): DirectMessage {
  return { id, sender_id: sender, created_at: "2025-03-01T18:00:00Z", body: id, ...fields };
}

// Newest first: the peer's m5, m4 and m2, the player's m3 and m1.
const items = [message("m5", peer), message("m4", peer), message("m3", me), message("m2", peer), message("m1", me)];

describe("the unread separator", () => {
  it.each<[number, ReturnType<typeof unreadMark>]>([
    [0, { kind: "none" }],
    [1, { kind: "before", messageId: "m5" }],
    [2, { kind: "before", messageId: "m4" }],
    [3, { kind: "before", messageId: "m2" }],
    [4, { kind: "beyond" }],
  ])("with %i unread", (unread, mark) => {
    expect(unreadMark({ items, unread }, peer)).toEqual(mark);
  });

  it("stands nowhere when three are unread and the answer holds two of the peer's", () => {
    expect(unreadMark({ items: [message("a", peer), message("b", me), message("c", peer)], unread: 3 }, peer)).toEqual({ kind: "beyond" });
  });

  it("shows the thread oldest first without changing the answer", () => {
    const thread = { items, unread: 0 };
    expect(oldestFirst(thread).map((entry) => entry.id)).toEqual(["m1", "m2", "m3", "m4", "m5"]);
    expect(thread.items[0]?.id).toBe("m5");
  });

  it("counts a message as the player's own when a sender other than the peer is set", () => {
    expect(isOwn(message("a", me), peer)).toBe(true);
    expect(isOwn(message("a", peer), peer)).toBe(false);
    expect(isOwn(message("a", ""), peer)).toBe(false);
  });
});

describe("invitations", () => {
  const invite = (fields: Partial<DirectMessage>) => message("i", peer, { body: null, server_id: "srv", ...fields });

  it.each<[Partial<DirectMessage>, boolean, string]>([
    [{ invite_status: "available" }, true, "Приглашение недоступно"],
    [{ invite_status: "available", server_id: undefined }, false, "Приглашение недоступно"],
    [{ invite_status: "sent" }, false, "Приглашение отправлено"],
    [{ invite_status: "expired" }, false, "Приглашение истекло"],
    [{ invite_status: "unavailable" }, false, "Приглашение недоступно"],
    [{ invite_status: null }, false, "Приглашение недоступно"],
  ])("%o can be joined: %s", (fields, joinable, status) => {
    expect(canJoin(invite(fields))).toBe(joinable);
    expect(inviteStatusText(invite(fields))).toBe(status);
  });

  it("is titled by its server title, else the listed hostname, else a plain word", () => {
    const servers = [serverItem("srv", { hostname: "BRENVO | Паблик" })];
    expect(inviteTitle(invite({ server_title: "Микс" }), servers)).toBe("Микс");
    expect(inviteTitle(invite({ server_title: null }), servers)).toBe("BRENVO | Паблик");
    expect(inviteTitle(invite({ server_id: "gone" }), servers)).toBe("Приглашение в игру");
    expect(inviteTitle(invite({}), null)).toBe("Приглашение в игру");
  });
});

describe("sendBody", () => {
  let next = 0;
  const newId = () => `uuid-${++next}`;
  const text: SendBody = { kind: "text", id: "uuid-0", text: "  привет " };
  const invite: SendBody = { kind: "invite", id: "uuid-0", serverId: "srv" };

  it.each<[string, SendBody | null, Parameters<typeof sendBody>[1], boolean]>([
    ["the same text again", text, { kind: "text", text: "  привет " }, true],
    ["a text one character longer", text, { kind: "text", text: "  привет !" }, false],
    ["the text trimmed", text, { kind: "text", text: "привет" }, false],
    ["the same server again", invite, { kind: "invite", serverId: "srv" }, true],
    ["another server", invite, { kind: "invite", serverId: "srv-2" }, false],
    ["a text after an invitation", invite, { kind: "text", text: "srv" }, false],
    ["nothing pending", null, { kind: "text", text: "  привет " }, false],
  ])("%s keeps the pending id: %s", (_, pending, outgoing, kept) => {
    const body = sendBody(pending, outgoing, newId);
    if (kept) expect(body).toBe(pending);
    else expect(body.id).toMatch(/^uuid-[1-9]/);
    expect(body.kind).toBe(outgoing.kind);
  });

  it("sends the text as typed, surrounding spaces included", () => {
    expect(sendBody(null, { kind: "text", text: " gg " }, () => "id")).toEqual({ kind: "text", id: "id", text: " gg " });
  });
});

describe("reading the service's answers", () => {
  it("keeps the messages it can show, at most the last 50", () => {
    const flood = Array.from({ length: 80 }, (_, index) => message(`m${index}`, peer));
    const thread = readThread({ items: [null, { id: "x" }, { ...message("bad", peer), sender_id: 7 }, ...flood], unread: -3 });
    expect(thread.items).toHaveLength(THREAD_LIMIT - 3);
    expect(thread.items[0]?.id).toBe("m0");
    expect(thread.unread).toBe(0);
    expect(readThread({ items: [message("a", peer, { body: 5 as unknown as string, invite_status: "odd" as never })], unread: 2 })).toEqual({
      items: [{ id: "a", sender_id: peer, created_at: "2025-03-01T18:00:00Z", body: null }],
      unread: 2,
    });
    expect(readThread("not a thread")).toEqual({ items: [], unread: 0 });
  });

  it("reads damaged dialog fields as absent and skips dialogs without a name", () => {
    expect(
      readDialogs({
        items: [
          { id: "a", display_name: "А", avatar_url: 1, created_at: {}, unread: "5", mine: "yes", invitation: 1, preview: ["x"] },
          { id: "b" },
          { display_name: "В" },
        ],
      }),
    ).toEqual([{ id: "a", display_name: "А", avatar_url: null, created_at: null, unread: 0, mine: false, invitation: false, preview: null }]);
    expect(readDialogs(null)).toEqual([]);
  });
});
