import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ChatLine } from "../../records/types";
import { FakeDocument, FakeWindow, flush, manualFetch } from "../../state/testing";
import { chatLine } from "../../testing/social";
import { CHAT_LINE_LIMIT, CHAT_POLL_PERIOD, createChatLog, mergeLines, readChatLine, type ChatRequest } from "./chatLog";

const token = (n: number) => n.toString(16).padStart(64, "0");

const lines = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, index) => chatLine(from + index));

function startLog() {
  const fetch = manualFetch<unknown, [ChatRequest]>();
  const doc = new FakeDocument();
  const win = new FakeWindow();
  const shown: ChatLine[][] = [];
  const errors: string[] = [];
  const log = createChatLog({
    fetch: fetch.fetch,
    onLines: (held) => shown.push(held),
    onError: (text) => errors.push(text),
    doc: doc.asDocument,
    win: win.asWindow,
  });
  const answer = async (value: unknown) => {
    fetch.last().answer.resolve(value);
    await flush();
  };
  const fail = async (reason: unknown) => {
    fetch.last().answer.reject(reason);
    await flush();
  };
  const tick = async () => {
    await vi.advanceTimersByTimeAsync(CHAT_POLL_PERIOD);
  };
  const held = () => shown.at(-1) ?? [];
  return { fetch, doc, win, log, shown, errors, answer, fail, tick, held };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("the chat log's requests", () => {
  it("asks for the whole room first and every 15th time, for the lines after the last one between", async () => {
    const chat = startLog();
    for (let round = 0; round < 16; round++) {
      await chat.answer({ items: [chatLine(round)], incremental: round % 15 !== 0, visibility: token(round) });
      await chat.tick();
    }
    const requests = chat.fetch.calls.map((call) => call.args[0]);
    expect(requests[0]).toEqual({});
    for (let round = 1; round < 15; round++) expect(requests[round]).toEqual({ after: `line-${round - 1}`, visibility: token(round - 1) });
    expect(requests[15]).toEqual({});
    expect(requests[16]).toEqual({ after: "line-15", visibility: token(15) });
    chat.log.stop();
  });

  it("asks for the whole room again after a failure, keeping the lines held and showing the text", async () => {
    const chat = startLog();
    await chat.answer({ items: lines(1, 2), incremental: false, visibility: token(1) });
    await chat.tick();
    await chat.fail("сеть: нет ответа");
    expect(chat.errors).toEqual(["", "сеть: нет ответа"]);
    expect(chat.shown).toHaveLength(1);
    await chat.tick();
    expect(chat.fetch.last().args[0]).toEqual({});
    await chat.answer({ items: lines(1, 3), incremental: false, visibility: token(2) });
    expect(chat.errors.at(-1)).toBe("");
    expect(chat.held().map((line) => line.id)).toEqual(["line-1", "line-2", "line-3"]);
    chat.log.stop();
  });

  it("runs a refresh asked for during another once right after it", async () => {
    const chat = startLog();
    chat.log.refresh();
    chat.log.refresh();
    expect(chat.fetch.calls).toHaveLength(1);
    await chat.answer({ items: lines(1, 1), incremental: false, visibility: token(1) });
    expect(chat.fetch.calls).toHaveLength(2);
    await chat.answer({ items: [], incremental: true, visibility: token(1) });
    expect(chat.fetch.calls).toHaveLength(2);
    chat.log.stop();
  });

  it("waits a period after each finished refresh, skips a hidden document and wakes on visibility and network", async () => {
    const chat = startLog();
    await vi.advanceTimersByTimeAsync(CHAT_POLL_PERIOD * 3);
    expect(chat.fetch.calls).toHaveLength(1);
    await chat.answer({ items: [], incremental: false, visibility: token(1) });
    await vi.advanceTimersByTimeAsync(CHAT_POLL_PERIOD - 1);
    expect(chat.fetch.calls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(chat.fetch.calls).toHaveLength(2);
    chat.doc.show(false);
    await chat.answer({ items: [], incremental: true, visibility: token(1) });
    await chat.tick();
    expect(chat.fetch.calls).toHaveLength(2);
    chat.doc.show(true);
    expect(chat.fetch.calls).toHaveLength(3);
    await chat.answer({ items: [], incremental: true, visibility: token(1) });
    chat.win.emit("online");
    expect(chat.fetch.calls).toHaveLength(4);
    chat.log.stop();
  });

  it("drops an answer that arrives after it stopped and asks nothing more", async () => {
    const chat = startLog();
    chat.log.stop();
    await chat.answer({ items: lines(1, 2), incremental: false, visibility: token(1) });
    chat.doc.show(true);
    await chat.tick();
    expect(chat.shown).toEqual([]);
    expect(chat.errors).toEqual([]);
    expect(chat.fetch.calls).toHaveLength(1);
  });
});

describe("the chat log's lines", () => {
  it("merges an incremental answer by id: a held line in its place, a new one at the end", async () => {
    const chat = startLog();
    await chat.answer({ items: lines(1, 3), incremental: false, visibility: token(1) });
    await chat.tick();
    const edited = chatLine(2, { body: "исправлено" });
    await chat.answer({ items: [edited, chatLine(4)], incremental: true, visibility: token(1) });
    expect(chat.held().map((line) => line.body)).toEqual(["строка 1", "исправлено", "строка 3", "строка 4"]);
    // An incremental answer without lines changes nothing.
    await chat.tick();
    await chat.answer({ items: [], incremental: true, visibility: token(1) });
    expect(chat.shown).toHaveLength(2);
    chat.log.stop();
  });

  it.each([
    ["another visibility token", { incremental: true, visibility: token(99) }],
    ["a full answer", { incremental: false, visibility: token(1) }],
  ])("replaces the held lines on an answer with %s", async (_, fields) => {
    const chat = startLog();
    await chat.answer({ items: lines(1, 3), incremental: false, visibility: token(1) });
    await chat.tick();
    expect(chat.fetch.last().args[0]).toEqual({ after: "line-3", visibility: token(1) });
    await chat.answer({ items: lines(7, 8), ...fields });
    expect(chat.held().map((line) => line.id)).toEqual(["line-7", "line-8"]);
    chat.log.stop();
  });

  it("empties the room on a full answer without lines", async () => {
    const chat = startLog();
    await chat.answer({ items: lines(1, 3), incremental: false, visibility: token(1) });
    for (let round = 1; round < 15; round++) {
      await chat.tick();
      await chat.answer({ items: [], incremental: true, visibility: token(1) });
    }
    await chat.tick();
    expect(chat.fetch.last().args[0]).toEqual({});
    await chat.answer({ items: [], incremental: false, visibility: token(1) });
    expect(chat.shown.at(-1)).toEqual([]);
    chat.log.stop();
  });

  it("keeps the last 100 lines: the 101st drops the oldest", async () => {
    const chat = startLog();
    await chat.answer({ items: lines(1, 100), incremental: false, visibility: token(1) });
    await chat.tick();
    await chat.answer({ items: [chatLine(101)], incremental: true, visibility: token(1) });
    const held = chat.held();
    expect(held).toHaveLength(CHAT_LINE_LIMIT);
    expect(held[0]?.id).toBe("line-2");
    expect(held.at(-1)?.id).toBe("line-101");
    chat.log.stop();
  });

  it("reads a hostile answer without breaking: damaged entries skipped, repeats merged, at most 100 kept", async () => {
    const chat = startLog();
    const flood = lines(1, 5000);
    await chat.answer({
      items: [null, "x", { id: 5 }, { ...chatLine(0), body: { html: "<b>" } }, chatLine(1, { body: "первая" }), ...flood],
      incremental: "yes",
      visibility: 42,
    });
    const held = chat.held();
    expect(held).toHaveLength(CHAT_LINE_LIMIT);
    expect(held[0]?.id).toBe("line-4901");
    expect(new Set(held.map((line) => line.id)).size).toBe(CHAT_LINE_LIMIT);
    // A token that is not text is not sent back.
    await chat.tick();
    expect(chat.fetch.last().args[0]).toEqual({});
    await chat.answer("not a page");
    expect(chat.shown.at(-1)).toEqual([]);
    await chat.tick();
    await chat.answer(null);
    expect(chat.errors.at(-1)).toBe("");
    chat.log.stop();
  });
});

describe("readChatLine", () => {
  it("keeps the fields the view shows and reads a missing or null answer as none", () => {
    expect(readChatLine({ ...chatLine(1), account_id: undefined, reply_to: null, origin: "web", extra: 1 })).toEqual({
      ...chatLine(1),
      account_id: null,
    });
    expect(readChatLine({ ...chatLine(1), reply_to: "line-0" })?.reply_to).toBe("line-0");
    expect(readChatLine({ ...chatLine(1), origin: "game" })?.origin).toBe("game");
    expect(readChatLine({ ...chatLine(1), id: "" })).toBeNull();
    expect(readChatLine({ ...chatLine(1), created_at: 5 })).toBeNull();
  });

  it("merges without changing the held list", () => {
    const held = lines(1, 2);
    const merged = mergeLines(held, [chatLine(2, { body: "b" })]);
    expect(held[1]?.body).toBe("строка 2");
    expect(merged.map((line) => line.body)).toEqual(["строка 1", "b"]);
  });
});
