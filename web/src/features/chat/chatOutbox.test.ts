import { describe, expect, it } from "vitest";
import { deferred, type Deferred } from "../../state/testing";
import { chatLine } from "../../testing/social";
import { createChatOutbox, outgoingLine, type PendingLine } from "./chatOutbox";

function outbox() {
  const posts: { line: PendingLine; answer: Deferred<unknown> }[] = [];
  let ids = 0;
  const box = createChatOutbox(
    (line) => {
      const answer = deferred<unknown>();
      posts.push({ line, answer });
      return answer.promise;
    },
    () => `uuid-${++ids}`,
  );
  return { box, posts };
}

// The line as the service stores it: trimmed, from the site or the launcher.
const stored = (pending: PendingLine, fields = {}) =>
  chatLine(9, { id: pending.id, body: pending.text.trim(), reply_to: pending.reply_to ?? null, ...fields });

describe("outgoingLine", () => {
  const pending: PendingLine = { id: "uuid-1", text: " привет ", reply_to: "line-3" };
  it.each<[string, string, string | null, PendingLine]>([
    ["the same text and reply", " привет ", "line-3", pending],
    ["the same text trimmed", "привет", "line-3", pending],
    ["another text", "привет!", "line-3", { id: "new", text: "привет!", reply_to: "line-3" }],
    ["another reply", " привет ", "line-4", { id: "new", text: " привет ", reply_to: "line-4" }],
    ["no reply", " привет ", null, { id: "new", text: " привет " }],
  ])("reuses the pending line only for %s", (_, text, replyTo, line) => {
    expect(outgoingLine(pending, text, replyTo, () => "new")).toEqual(line);
  });

  it("leaves reply_to out when not answering", () => {
    expect(Object.keys(outgoingLine(null, "эй", null, () => "new"))).toEqual(["id", "text"]);
  });
});

describe("the chat outbox", () => {
  it("sends the same id again after a failure and a new one for an edited text", async () => {
    const { box, posts } = outbox();
    const first = box.send("  всем привет ", null);
    posts[0]?.answer.reject("сеть: нет ответа");
    await expect(first).resolves.toEqual({ kind: "failed", error: "сеть: нет ответа" });
    expect(box.pending).toEqual({ id: "uuid-1", text: "  всем привет " });

    const again = box.send("  всем привет ", null);
    posts[1]?.answer.reject("сеть: нет ответа");
    await again;
    expect(posts[1]?.line).toBe(posts[0]?.line);

    const edited = box.send("  всем привет!", null);
    posts[2]?.answer.resolve(null);
    await expect(edited).resolves.toEqual({ kind: "delivered", line: { id: "uuid-2", text: "  всем привет!" } });
    expect(box.pending).toBeNull();
  });

  it("delivers a line that a poll shows stored although its send failed, and then reports nothing", async () => {
    const { box, posts } = outbox();
    const sent = box.send(" gg ", "line-2");
    const pending = box.pending;
    if (pending === null) throw new Error("nothing pending");
    expect(box.reconcile([chatLine(1), stored(pending, { body: " gg " })])).toBeNull();
    expect(box.reconcile([stored(pending, { reply_to: null })])).toBeNull();
    expect(box.reconcile([stored(pending, { origin: "game" })])).toBeNull();
    expect(box.reconcile([stored(pending, { id: "uuid-9" })])).toBeNull();
    expect(box.reconcile([chatLine(1), stored(pending)])).toEqual({ id: "uuid-1", text: " gg ", reply_to: "line-2" });
    expect(box.pending).toBeNull();
    posts[0]?.answer.reject("сеть: нет ответа");
    await expect(sent).resolves.toEqual({ kind: "settled" });
  });

  it("counts a missing or null reply as none", async () => {
    const { box } = outbox();
    void box.send("привет", null);
    const pending = box.pending;
    if (pending === null) throw new Error("nothing pending");
    const line = stored(pending);
    delete line.reply_to;
    expect(box.reconcile([line])).toEqual(pending);
  });

  it("settles quietly when a poll delivered the line before the send answered", async () => {
    const { box, posts } = outbox();
    const sent = box.send("привет", null);
    const pending = box.pending;
    if (pending === null) throw new Error("nothing pending");
    box.reconcile([stored(pending)]);
    posts[0]?.answer.resolve(null);
    await expect(sent).resolves.toEqual({ kind: "settled" });
  });
});
