import { deferred, launcher, render, steamReady, unmount } from "../../testing/fakeLauncher";
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AppStateProvider } from "../../state";
import { flush } from "../../state/testing";
import { communityComment, communityPost, testId } from "../../testing/records";
import { answerOperations, type Operation } from "../../testing/social";
import { Community } from "./Community";
import { FEED_PERIOD } from "./feed";
import { c } from "./texts";

const id = testId;
const post = communityPost;
const comment = communityComment;

let operations: Record<string, Operation>;

/** The calls of one operation, by their arguments without the operation's name. */
const sent = (operation: string) =>
  launcher
    .called("community_request")
    .filter((call) => call.args.operation === operation)
    .map(({ args }) => Object.fromEntries(Object.entries(args).filter(([key]) => key !== "operation")));

beforeEach(() => {
  launcher.reset();
  steamReady();
  operations = {
    feed: () => ({ items: [post(1), post(2, { mine: true })], news: [], more: true }),
    notifications: () => ({ items: [], unread: 0 }),
    recent_matches: () => ({ items: [], total: 0 }),
    discussion: (args) => ({ post: post(1), comments: [comment(1), comment(2, { mine: true })], offset: args.offset, more: false }),
  };
  answerOperations(operations);
});
afterEach(async () => {
  await unmount();
  vi.useRealTimers();
});

const button = (view: HTMLElement, label: string) => {
  const found = [...view.querySelectorAll("button")].filter((candidate) => candidate.textContent === label);
  if (found.length === 0) throw new Error(`no button "${label}"`);
  return found;
};

async function settle() {
  await act(flush);
  await act(flush);
}

async function click(target: HTMLElement | undefined) {
  if (target === undefined) throw new Error("nothing to click");
  await act(async () => target.click());
  await settle();
}

async function type(field: HTMLTextAreaElement | HTMLInputElement | null, text: string) {
  if (field === null) throw new Error("no field");
  const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), "value")?.set;
  await act(async () => {
    setter?.call(field, text);
    field.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

async function submit(form: Element | null) {
  if (form === null) throw new Error("no form");
  await act(async () => form.dispatchEvent(new Event("submit", { bubbles: true, cancelable: true })));
  await settle();
}

const names = (view: HTMLElement) => [...view.querySelectorAll(".post .byline-name")].map((name) => name.textContent);
const alerts = (view: HTMLElement) => [...view.querySelectorAll('[role="alert"]')].map((alert) => alert.textContent);

async function openCommunity() {
  const view = await render(
    <AppStateProvider>
      <Community navigate={() => {}} openOnboarding={() => {}} />
    </AppStateProvider>,
  );
  await settle();
  return view;
}

async function openDiscussion(view: HTMLElement) {
  await click(button(view, c.openDiscussion)[0]);
  return view;
}

describe("the loading cycle", () => {
  it("drops the answer of a view the player has left", async () => {
    const view = await openCommunity();
    const late = deferred<unknown>();
    operations.feed = () => late.promise;
    await click(button(view, c.forward)[0]);
    expect(sent("feed").map((args) => args.offset)).toEqual([0, 25]);
    await openDiscussion(view);
    expect(names(view)).toEqual(["Игрок 1"]);
    await act(async () => late.resolve({ items: [post(26), post(27)], news: [], more: false }));
    await settle();
    expect(names(view)).toEqual(["Игрок 1"]);
    expect(view.querySelectorAll(".comment")).toHaveLength(2);
  });

  it("runs every 20 s only while the window is shown, and once more when it is shown again", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    await openCommunity();
    expect(sent("feed")).toHaveLength(1);
    await act(() => vi.advanceTimersByTimeAsync(FEED_PERIOD));
    expect(sent("feed")).toHaveLength(2);
    expect(sent("notifications")).toHaveLength(2);

    // A window in the tray or in the taskbar counts as not shown.
    launcher.windowState.minimised = true;
    await act(() => vi.advanceTimersByTimeAsync(FEED_PERIOD));
    expect(sent("feed")).toHaveLength(2);
    launcher.windowState.minimised = false;

    const visibility = vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
    await act(() => vi.advanceTimersByTimeAsync(FEED_PERIOD * 5));
    expect(sent("feed")).toHaveLength(2);
    visibility.mockReturnValue("visible");
    await act(async () => document.dispatchEvent(new Event("visibilitychange")));
    await settle();
    expect(sent("feed")).toHaveLength(3);
  });

  it("never runs two cycles at a time: a retry during a cycle runs after it", async () => {
    const view = await openCommunity();
    const slow = deferred<unknown>();
    operations.notifications = () => slow.promise;
    operations.feed = () => {
      throw "сеть: обрыв";
    };
    await act(async () => window.dispatchEvent(new Event("online")));
    await settle();
    expect(alerts(view)).toEqual(["сеть: обрывПовторить"]);
    operations.feed = () => ({ items: [post(3)], news: [], more: false });
    await act(async () => window.dispatchEvent(new Event("online")));
    await settle();
    // The failed cycle kept the posts on screen; the new one waits for nothing in flight.
    expect(names(view)).toEqual(["Игрок 3"]);
    await click(button(view, c.retry)[0]);
    expect(sent("feed")).toHaveLength(3);
    await act(async () => slow.resolve({ items: [], unread: 0 }));
    await settle();
    expect(sent("feed")).toHaveLength(4);
    expect(alerts(view)).toEqual([]);
  });

  it("keeps the feed's posts on a failure but clears a discussion that failed", async () => {
    const view = await openCommunity();
    operations.feed = () => {
      throw "сеть: нет ответа";
    };
    await act(async () => window.dispatchEvent(new Event("online")));
    await settle();
    expect(names(view)).toEqual(["Игрок 1", "Игрок 2"]);
    expect(alerts(view)).toEqual(["сеть: нет ответаПовторить"]);

    operations.feed = () => ({ items: [post(1)], news: [], more: false });
    await click(button(view, c.retry)[0]);
    await openDiscussion(view);
    await click(button(view, c.answer)[0]);
    await type(view.querySelector(".compose-text"), "в ответ");
    operations.discussion = () => {
      throw "Некорректный идентификатор";
    };
    await act(async () => window.dispatchEvent(new Event("online")));
    await settle();
    expect(names(view)).toEqual([]);
    expect(view.querySelector(".compose")).toBeNull();
    expect(alerts(view)).toEqual(["Некорректный идентификаторПовторить"]);
    // The comment being answered went with it.
    operations.discussion = (args) => ({ post: post(1), comments: [comment(1)], offset: args.offset, more: false });
    await click(button(view, c.retry)[0]);
    expect(view.querySelector(".compose-reply")).toBeNull();
  });
});

describe("focus and paging in a discussion", () => {
  it("opens a notification: reads it, asks for its comment's page and highlights it; paging by hand forgets it", async () => {
    operations.notifications = () => ({
      items: [{ post_id: id(1, 1), comment_id: id(2, 2), display_name: "Снайпер", body: "ответил", read_at: null }],
      unread: 1,
    });
    operations.read = () => null;
    operations.discussion = (args) => ({
      post: post(1),
      comments: [comment(1), comment(2)],
      offset: args.commentId === undefined ? args.offset : 50,
      more: true,
    });
    const view = await openCommunity();
    await click(view.querySelector<HTMLElement>(".notification") ?? undefined);
    expect(sent("read")).toEqual([{ commentId: id(2, 2) }]);
    expect(view.querySelector(".comment-focus")?.id).toBe(`comment-${id(2, 2)}`);
    // The service returned the page at 50, which becomes the page in use, still focused.
    expect(sent("discussion")).toEqual([
      { postId: id(1, 1), offset: 0, commentId: id(2, 2) },
      { postId: id(1, 1), offset: 50, commentId: id(2, 2) },
    ]);
    expect(sent("notifications").length).toBeGreaterThanOrEqual(3);

    await click(button(view, c.back)[0]);
    expect(sent("discussion").at(-1)).toEqual({ postId: id(1, 1), offset: 0 });
  });

  it("keeps the pager on an empty later page, so the player can go back", async () => {
    const view = await openCommunity();
    operations.feed = (args) => (args.offset === 0 ? { items: [post(1)], more: true } : { items: [], more: false });
    await click(button(view, c.forward)[0]);
    expect(names(view)).toEqual([]);
    expect(view.textContent).toContain(c.emptyTitle);
    expect(button(view, c.forward)[0]?.disabled).toBe(true);
    await click(button(view, c.back)[0]);
    expect(names(view)).toEqual(["Игрок 1"]);
  });

  it("shows the failure of reading a notification as the action error", async () => {
    operations.notifications = () => ({
      items: [{ post_id: id(1, 1), comment_id: id(2, 2), display_name: "Снайпер", body: "ответил", read_at: null }],
      unread: 1,
    });
    operations.read = () => {
      throw "вы не вошли";
    };
    const view = await openCommunity();
    await click(view.querySelector<HTMLElement>(".notification") ?? undefined);
    expect(alerts(view)).toEqual(["вы не вошли"]);
  });
});

describe("writing", () => {
  it("sends the same comment under the same id after a failure and a changed one under a new id", async () => {
    let fail = true;
    operations.comment = () => {
      if (fail) throw "сеть: обрыв";
      return null;
    };
    const view = await openDiscussion(await openCommunity());
    await click(button(view, c.answer)[1]);
    expect(view.querySelector(".compose-reply")?.textContent).toBe(`${c.answering}Комментатор 2${c.cancelAnswer}`);
    const field = view.querySelector<HTMLTextAreaElement>(".compose-text");
    expect(document.activeElement).toBe(field);
    await type(field, "Хороший раунд");
    await submit(view.querySelector(".compose"));
    await submit(view.querySelector(".compose"));
    await type(field, "Хороший раунд!");
    await submit(view.querySelector(".compose"));
    fail = false;
    await submit(view.querySelector(".compose"));

    const bodies = sent("comment").map((args) => args.body as { id: string; text: string; parentId?: string });
    expect(bodies.map(({ text, parentId }) => [text, parentId])).toEqual([
      ["Хороший раунд", id(2, 2)],
      ["Хороший раунд", id(2, 2)],
      ["Хороший раунд!", id(2, 2)],
      ["Хороший раунд!", id(2, 2)],
    ]);
    const ids = bodies.map((body) => body.id);
    expect(ids[1]).toBe(ids[0]);
    expect(ids[2]).not.toBe(ids[0]);
    expect(ids[3]).toBe(ids[2]);
    expect(sent("comment").every((args) => args.postId === id(1, 1))).toBe(true);
    // Sent: the form is empty again, nothing answered, and the discussion loaded anew.
    expect(field?.value).toBe("");
    expect(view.querySelector(".compose-reply")).toBeNull();
    expect(alerts(view)).toEqual([]);
  });

  it("refuses a screenshot above 10 MB before reading it", async () => {
    const read = vi.spyOn(FileReader.prototype, "readAsDataURL");
    const view = await openCommunity();
    await click(button(view, c.newPost)[0]);
    const input = document.querySelector<HTMLInputElement>(".compose-file");
    if (input === null) throw new Error("no file field");
    expect(input.accept).toBe("image/png,image/jpeg,image/webp");
    const big = new File([new Uint8Array(10485761)], "shot.png", { type: "image/png" });
    Object.defineProperty(input, "files", { configurable: true, value: [big] });
    await act(async () => input.dispatchEvent(new Event("change", { bubbles: true })));
    await settle();
    expect(read).not.toHaveBeenCalled();
    expect(alerts(document.body)).toContain(c.screenshotTooLarge);
    expect(document.querySelector(".compose-preview")).toBeNull();
    read.mockRestore();
  });

  it("sets the filter back to all after a new post", async () => {
    operations.post = () => null;
    const view = await openCommunity();
    await click(button(view, c.filters.news)[0]);
    expect(names(view)).toEqual([]);
    expect(view.querySelector(".pager")).toBeNull();
    await click(button(view, c.newPost)[0]);
    await type(document.querySelector(".compose-dialog .compose-text"), "Эйс");
    await submit(document.querySelector(".compose-dialog"));
    expect(document.querySelector(".compose-dialog")).toBeNull();
    expect(sent("post").map((args) => (args.body as { text: string }).text)).toEqual(["Эйс"]);
    expect(names(view)).toEqual(["Игрок 1", "Игрок 2"]);
  });
});

describe("editing, deleting and reporting", () => {
  it("returns to the feed after deleting the open post, and reloads after deleting a comment", async () => {
    operations.delete_post = () => null;
    operations.delete_comment = () => null;
    operations.discussion = (args) => ({ post: post(2, { mine: true }), comments: [comment(2, { mine: true })], offset: args.offset, more: false });
    const view = await openCommunity();
    await click(button(view, c.openDiscussion)[1]);

    await click(button(view.querySelector(".comment") as HTMLElement, c.remove)[0]);
    const dialog = () => document.querySelector('[role="dialog"]');
    expect(dialog()?.getAttribute("aria-label")).toBe(c.deleting);
    expect(dialog()?.querySelector(".dialog-title")?.textContent).toBe(c.deleteComment);
    const before = sent("discussion").length;
    await submit(dialog());
    expect(sent("delete_comment")).toEqual([{ postId: id(1, 2), commentId: id(2, 2) }]);
    expect(dialog()).toBeNull();
    expect(sent("discussion").length).toBe(before + 1);

    await click(button(view.querySelector(".post") as HTMLElement, c.remove)[0]);
    expect(dialog()?.querySelector(".dialog-title")?.textContent).toBe(c.deletePost);
    await submit(dialog());
    expect(sent("delete_post")).toEqual([{ postId: id(1, 2) }]);
    expect(view.textContent).toContain(c.lead);
    expect(names(view)).toEqual(["Игрок 1", "Игрок 2"]);
  });

  it("keeps the edit dialog open with its error, and Escape does not close it while it is saving", async () => {
    const saving = deferred<unknown>();
    operations.edit_post = () => saving.promise;
    const view = await openCommunity();
    await click(button(view, c.edit)[0]);
    const dialog = document.querySelector('[role="dialog"]');
    expect(dialog?.getAttribute("aria-label")).toBe(c.editing);
    const field = dialog?.querySelector<HTMLTextAreaElement>("textarea") ?? null;
    expect(field?.value).toBe("Пост 2: катка на de_dust2 вышла что надо.");
    expect(field?.maxLength).toBe(4000);
    await type(field, "Пост 2, исправленный");
    await submit(dialog);
    expect(button(dialog as HTMLElement, c.save)[0]?.disabled).toBe(true);
    await act(async () => dialog?.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    expect(document.querySelector('[role="dialog"]')).not.toBeNull();
    await act(async () => saving.reject("Слишком длинный текст"));
    await settle();
    expect(dialog?.querySelector('[role="alert"]')?.textContent).toBe("Слишком длинный текст");
    // In the dialog and below the feed.
    expect(alerts(view)).toEqual(["Слишком длинный текст", "Слишком длинный текст"]);
    expect(sent("edit_post")).toEqual([{ postId: id(1, 2), body: { text: "Пост 2, исправленный" } }]);
    await act(async () => dialog?.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    expect(document.querySelector('[role="dialog"]')).toBeNull();
  });

  it("reports a comment with its id and the reason as typed", async () => {
    operations.report = () => null;
    const view = await openDiscussion(await openCommunity());
    await click(button(view.querySelector(".comment") as HTMLElement, c.report)[0]);
    await type(view.querySelector(".report-form input"), "оскорбления");
    await submit(view.querySelector(".report-form"));
    expect(sent("report")).toEqual([{ postId: id(1, 1), body: { commentId: id(2, 1), reason: "оскорбления" } }]);
    expect(view.querySelector(".report-form")).toBeNull();
    expect(view.querySelector('[role="status"]')?.textContent).toBe(c.reported);
  });
});

describe("screenshots", () => {
  const png = "data:image/png;base64,iVBORw0KGgo=";

  it("shows the full picture in a discussion and opens it in the viewer as it is", async () => {
    operations.feed = () => ({ items: [post(1, { has_image: true })], more: false });
    operations.preview = () => ({ src: png });
    operations.image = () => ({ src: png });
    operations.discussion = () => ({ post: post(1, { has_image: true }), comments: [], offset: 0, more: false });
    const view = await openDiscussion(await openCommunity());
    expect(sent("preview")).toEqual([{ postId: id(1, 1) }]);
    expect(sent("image")).toEqual([{ postId: id(1, 1) }]);
    await click(view.querySelector<HTMLElement>(".post-shot-open") ?? undefined);
    expect(sent("image")).toHaveLength(1);
    expect(view.querySelector<HTMLImageElement>(".shot-viewer-image")?.src).toBe(png);
  });

  it("asks again after a failure, and says so when the original of a preview fails", async () => {
    let previews = 0;
    operations.feed = () => ({ items: [post(1, { has_image: true })], more: false });
    operations.preview = () => {
      previews += 1;
      if (previews === 1) throw "сеть: обрыв";
      return { src: png };
    };
    operations.image = () => {
      throw "сеть: обрыв";
    };
    const view = await openCommunity();
    await click(button(view, c.retryScreenshot)[0]);
    await click(view.querySelector<HTMLElement>(".post-shot-open") ?? undefined);
    expect(view.querySelector(".post-shot-error")?.textContent).toBe(c.originalFailed);
    expect(view.querySelector(".shot-viewer")).toBeNull();
  });
});

describe("what the service sends", () => {
  it("shows a damaged answer without failing the screen", async () => {
    operations.feed = () => ({
      items: [post(1, { display_name: { html: "<b>x</b>" }, body: ["a"] }), "пост", post(2, { created_at: "вчера" })],
      news: { title: "не список" },
      more: "да",
    });
    operations.notifications = () => ({ items: [{ post_id: 1 }], unread: "много" });
    operations.recent_matches = () => ({ items: [{ id: id(5, 1), map: { name: "de_dust2" }, score_t: -1, winner: "t" }] });
    const view = await openCommunity();
    expect(names(view)).toEqual(["", "Игрок 2"]);
    expect(view.querySelectorAll(".post")[1]?.querySelector(".byline-date")).toBeNull();
    expect(view.querySelector(".pager")).toBeNull();
    expect(view.querySelector(".notifications .pill")).toBeNull();
    expect(view.querySelector(".match-score")?.textContent).toBe("T 0:0 CT");
  });
});
