import { describe, expect, it } from "vitest";
import {
  backFrom,
  canGoForward,
  createBody,
  DISCUSSION_STEP,
  FEED_STEP,
  foldNews,
  foldPost,
  initials,
  quoteOf,
  readDiscussion,
  readFeed,
  readMatches,
  readNotifications,
} from "./feed";

const id = (n: number) => `00000000-0000-4000-8000-${String(n).padStart(12, "0")}`;

describe("paging", () => {
  it.each([
    [25, FEED_STEP, 0],
    [10, FEED_STEP, 0],
    [0, FEED_STEP, 0],
    [75, FEED_STEP, 50],
    [100, DISCUSSION_STEP, 50],
    [30, DISCUSSION_STEP, 0],
  ])("goes back from %i by %i to %i, never below 0", (offset, step, expected) => {
    expect(backFrom(offset, step)).toBe(expected);
  });

  it.each([
    [0, true, true],
    [9975, true, true],
    [10000, true, false],
    [10050, true, false],
    [0, false, false],
  ])("at offset %i with more %s goes forward: %s", (offset, more, expected) => {
    expect(canGoForward(offset, more)).toBe(expected);
  });
});

describe("text folding", () => {
  const lines = (count: number) => Array.from({ length: count }, (_, i) => `строка ${i + 1}`).join("\n");

  it.each([
    ["a short post whole", "Катка вышла что надо", "Катка вышла что надо", false],
    ["six lines whole", lines(6), lines(6), false],
    ["seven lines to six", lines(7), lines(6), true],
    ["420 letters whole", "я".repeat(420), "я".repeat(420), false],
    ["421 letters to 420", "я".repeat(421), "я".repeat(420), true],
    // Code points, so a picture character is never split into halves.
    ["emoji counted as one each", "😀".repeat(421), "😀".repeat(420), true],
  ])("cuts a post: %s", (_, body, text, cut) => {
    expect(foldPost(body)).toEqual({ text, cut });
  });

  it.each([
    ["200 letters whole", "н".repeat(200), "н".repeat(200), false],
    ["201 letters to 200", "н".repeat(201), "н".repeat(200), true],
    ["four lines to three", lines(4), lines(3), true],
    ["three lines whole", lines(3), lines(3), false],
  ])("cuts news: %s", (_, body, text, cut) => {
    expect(foldNews(body)).toEqual({ text, cut });
  });

  it("quotes the first 150 characters and badges the first two of the name", () => {
    expect(quoteOf("к".repeat(151))).toBe("к".repeat(150));
    expect(quoteOf("коротко")).toBe("коротко");
    expect(initials("ёжик")).toBe("ЁЖ");
    expect(initials("😀x")).toBe("😀X");
    expect(initials("")).toBe("");
  });
});

describe("create bodies", () => {
  it.each([
    ["a post", null, null, { id: id(1), text: "т" }],
    ["a post with a screenshot", null, "data:image/png;base64,iVBO,Rw==", { id: id(1), text: "т", image: "iVBO,Rw==" }],
    ["an answer", id(9), null, { id: id(1), text: "т", parentId: id(9) }],
  ])("sends %s with only the keys it has", (_, parentId, screenshot, body) => {
    expect(createBody(id(1), "т", parentId, screenshot)).toEqual(body);
  });
});

describe("reading the service's answers", () => {
  const post = (n: number, fields: Record<string, unknown> = {}) => ({
    id: id(n),
    author_id: id(90),
    display_name: "Игрок",
    created_at: "2025-03-02T12:00:00Z",
    body: "текст",
    has_image: true,
    mine: false,
    ...fields,
  });

  it("takes a feed page as it is, without news as with none", () => {
    expect(readFeed({ items: [post(1)], more: true })).toEqual({ posts: [post(1)], news: [], more: true });
  });

  it.each<[string, unknown]>([
    ["no answer", null],
    ["a text", "лента"],
    ["a list", [post(1)]],
    ["items that are no list", { items: "много", news: 3, more: "да" }],
  ])("reads %s as an empty page", (_, answer) => {
    expect(readFeed(answer)).toEqual({ posts: [], news: [], more: false });
  });

  it("keeps what a post can show of damaged entries and drops those without an id", () => {
    const feed = readFeed({
      items: [
        post(1, { display_name: { html: "<b>" }, body: 7, has_image: "yes", mine: 1 }),
        post(2, { id: 5 }),
        "пост",
        null,
        post(1, { body: "повтор" }),
        post(3),
      ],
      more: true,
    });
    expect(feed.posts).toEqual([
      post(1, { display_name: "", body: "", has_image: false, mine: false }),
      post(3),
    ]);
  });

  it("holds a bounded number of entries of an answer that would never end", () => {
    const items = Array.from({ length: 100000 }, (_, n) => post(n));
    expect(readFeed({ items, more: true }).posts).toHaveLength(100);
    const comments = Array.from({ length: 100000 }, (_, n) => ({ ...post(n), parent_id: null }));
    expect(readDiscussion({ post: post(1), comments, offset: 0, more: true }).comments).toHaveLength(200);
  });

  it("reads a discussion with its returned offset, a deleted comment's body as null", () => {
    const page = readDiscussion({
      post: post(1),
      comments: [{ ...post(2), parent_id: id(7), body: null }, { ...post(3), parent_id: 12 }],
      offset: 50,
      more: false,
    });
    expect(page.post?.id).toBe(id(1));
    expect(page.comments.map((comment) => [comment.parent_id, comment.body])).toEqual([
      [id(7), null],
      [null, "текст"],
    ]);
    expect(page.offset).toBe(50);
    expect(readDiscussion({ post: "нет", comments: null, offset: -5 })).toEqual({ post: null, comments: [], offset: null, more: false });
  });

  it("reads notifications by their comment and counts a damaged unread count as none", () => {
    const entry = { post_id: id(1), comment_id: id(2), display_name: "Снайпер", body: "ответил", read_at: null };
    expect(readNotifications({ items: [entry, { ...entry, post_id: null }], unread: 1.5 })).toEqual({ items: [entry], unread: 0 });
    expect(readNotifications({ items: [entry], unread: 3 }).unread).toBe(3);
  });

  it("keeps the first five matches, an unknown winner as a draw", () => {
    const match = (n: number, winner: unknown) => ({
      id: id(n),
      map: "de_nuke",
      ended_at: "2025-03-01T21:00:00Z",
      score_t: 16,
      score_ct: 14,
      winner,
    });
    const read = readMatches({ items: [match(1, "t"), match(2, "admin"), match(3, "ct"), match(4, "t"), match(5, "t"), match(6, "t")] });
    expect(read.map((entry) => entry.winner)).toEqual(["t", "draw", "ct", "t", "t"]);
  });
});
