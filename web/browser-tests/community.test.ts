/*
 * The community screen in chromium against the fake bridge: paging, the news and 5×5 results,
 * a post that failed and went again under the same id, a notification that opens its comment,
 * service markup shown as text, and the screenshot viewer.
 */
import { readFileSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { c } from "../src/features/community/texts";
import { communityComment, communityPost, testId } from "../src/testing/records";
import { t } from "../src/dictionary/dictionary";
import { webRoot, type Answer, type LoadedPage } from "./harness";
import { commands, expectClean, navigate, open, player, shoot, startScreens } from "./screens";

startScreens();

// "Today" of every test, so the day labels and the screenshots stay the same.
const NOW = new Date("2025-03-02T15:00:00Z");
const picture = `data:image/webp;base64,${readFileSync(join(webRoot, "src", "assets", "brenvo-arena.webp")).toString("base64")}`;

const uuid = testId;
const postId = (n: number) => uuid(1, n);
const commentId = (n: number) => uuid(2, n);
const post = communityPost;
const comment = communityComment;

const news = [
  {
    id: uuid(4, 1),
    pinned: true,
    created_at: "2025-03-01T18:00:00Z",
    title: "Турнир выходного дня",
    body: "В субботу в 18:00 — микс-турнир 5×5 на de_inferno.\nЗапись в общем чате.\nПризы — премиум на месяц.\nСледите за новостями.",
  },
  { id: uuid(4, 2), pinned: false, created_at: "2025-02-20T10:00:00Z", title: "Новая карта", body: "На пабликах появилась de_cbble." },
];

const matches = [1, 2, 3, 4, 5, 6].map((n) => {
  const winner = n === 2 ? "draw" : n % 2 === 0 ? "ct" : "t";
  const scores = { t: [16, 10 + n], ct: [10 + n, 16], draw: [15, 15] }[winner];
  return {
    id: uuid(5, n),
    server_id: uuid(6, 1),
    server_title: null,
    map: ["de_inferno", "de_dust2", "de_nuke", "de_train", "de_mirage", "de_aztec"][n - 1],
    score_t: scores[0],
    score_ct: scores[1],
    winner,
    rounds: 30,
    overtimes: 0,
    started_at: null,
    ended_at: `2025-03-0${Math.min(n, 2)}T21:4${n}:00Z`,
  };
});

const feedPage = (posts: unknown[], more: boolean, withNews = news) => ({ ok: { items: posts, news: withNews, more } });

const notifications = {
  items: [
    { post_id: postId(2), comment_id: commentId(7), display_name: "Снайпер", body: "ответил на твой комментарий", read_at: null },
    { post_id: postId(3), comment_id: commentId(9), display_name: "Тихий", body: "оценил публикацию", read_at: "2025-03-01T10:00:00Z" },
  ],
  unread: 1,
};

function community(extra: Record<string, Answer> = {}): Record<string, Answer> {
  return {
    account: { ok: player },
    "community_request:feed": feedPage([post(1), post(2, { mine: true }), post(3)], true),
    "community_request:notifications": { ok: { items: [], unread: 0 } },
    "community_request:recent_matches": { ok: { items: matches, total: 6 } },
    ...extra,
  };
}

// How many calls the page had made when the screen opened: the home screen's are not its.
const openedAt = new WeakMap<LoadedPage, number>();

async function openCommunity(extra: Record<string, Answer> = {}): Promise<LoadedPage> {
  const loaded = await open(community(extra), (page) => page.clock.install({ time: NOW }));
  // The screen is made anew for each account: open it once the account is known.
  await expect.poll(async () => (await commands(loaded, "account")).length).toBe(1);
  openedAt.set(loaded, (await loaded.calls()).length);
  await navigate(loaded.page, t.nav.community);
  await expect.poll(() => loaded.page.locator(".post").count()).toBeGreaterThan(0);
  return loaded;
}

/** The screen's `community_request` calls of one operation, by their arguments. */
async function requests(loaded: LoadedPage, operation: string) {
  const calls = (await loaded.calls()).slice(openedAt.get(loaded) ?? 0);
  return calls.filter((call) => call.command === "community_request" && call.args.operation === operation).map((call) => call.args);
}

const pager = (page: Page) => page.getByRole("navigation", { name: c.pages });

describe("the community screen", () => {
  it("pages the feed by 25 with the news and the latest 5×5 result on the first page", async () => {
    const loaded = await openCommunity();
    const { page } = loaded;
    expect(await page.locator(".post .byline-name").allTextContents()).toEqual(["Игрок 1", "Игрок 2", "Игрок 3"]);
    expect(await page.locator(".post").first().locator(".byline-date").textContent()).toMatch(/^Сегодня · \d\d:\d\d$/);
    // The first news item folded to three lines, the latest result alone with the way to more.
    expect(await page.locator(".news").count()).toBe(1);
    expect(await page.locator(".news-body").textContent()).toBe(news[0]?.body.split("\n").slice(0, 3).join("\n") + "…");
    const results = page.getByRole("region", { name: c.matchesRegion });
    expect(await results.locator(".match").count()).toBe(1);
    expect(await results.locator(".match-score").textContent()).toBe("T 16:11 CT");
    expect(await results.locator(".match-result").textContent()).toBe("Победа T");
    await shoot(loaded, "community-feed");

    await loaded.setAnswer("community_request:feed", feedPage([post(26), post(27)], false));
    const back = pager(page).getByRole("button", { name: c.back });
    const forward = pager(page).getByRole("button", { name: c.forward });
    expect(await back.isDisabled()).toBe(true);
    await forward.click();
    await expect.poll(() => page.locator(".post .byline-name").allTextContents()).toEqual(["Игрок 26", "Игрок 27"]);
    expect(await forward.isDisabled()).toBe(true);
    // News and results belong to the first page only.
    expect(await page.locator(".news").count()).toBe(0);
    expect(await results.count()).toBe(0);

    await loaded.setAnswer("community_request:feed", feedPage([post(1)], true));
    await back.click();
    await expect.poll(() => page.locator(".post .byline-name").allTextContents()).toEqual(["Игрок 1"]);
    expect((await requests(loaded, "feed")).map((args) => args.offset)).toEqual([0, 25, 0]);

    // The filters: every news item whole and no posts, then the five latest results.
    await page.getByRole("group", { name: c.filterLabel }).getByRole("button", { name: c.filters.news }).click();
    expect(await page.locator(".post").count()).toBe(0);
    expect(await pager(page).count()).toBe(0);
    expect(await page.locator(".news-title").allTextContents()).toEqual(["Турнир выходного дня", "Новая карта"]);
    expect(await page.locator(".news-body").first().textContent()).toBe(news[0]?.body);
    await page.getByRole("button", { name: c.filters.matches }).click();
    expect(await results.locator(".match").count()).toBe(5);
    expect(await results.locator(".match-result").nth(1).textContent()).toBe(c.draw);
    expect(await results.getByRole("heading").textContent()).toBe(c.latestMatches);
    await shoot(loaded, "community-matches");
    expect(await requests(loaded, "recent_matches")).toHaveLength(1);
    await expectClean(loaded);
    await page.close();
  });

  it("sends a failed post again under the same id, and a changed one under a new id", async () => {
    const loaded = await openCommunity({
      "community_request:post": [{ fail: "сеть: обрыв связи" }, { fail: "сеть: обрыв связи" }, { ok: null }],
    });
    const { page } = loaded;
    await page.getByRole("button", { name: c.newPost }).click();
    const form = page.getByRole("dialog", { name: c.formTitle });
    await form.getByLabel(c.postLabel).fill("Эйс с дигла на мираже");
    await form.getByLabel(c.screenshot).setInputFiles({ name: "ace.webp", mimeType: "image/webp", buffer: readFileSync(join(webRoot, "src", "assets", "brenvo-arena.webp")) });
    await expect.poll(() => form.getByRole("img", { name: c.screenshot }).count()).toBe(1);
    const publish = form.getByRole("button", { name: c.publish });

    await publish.click();
    await expect.poll(() => form.getByRole("alert").textContent()).toBe("сеть: обрыв связи");
    await shoot(loaded, "community-new-post");
    await publish.click();
    await expect.poll(async () => (await requests(loaded, "post")).length).toBe(2);
    await form.getByLabel(c.postLabel).fill("Эйс с дигла на мираже!");
    const feedsBefore = (await requests(loaded, "feed")).length;
    await publish.click();
    await expect.poll(() => form.count()).toBe(0);

    const bodies = (await requests(loaded, "post")).map((args) => args.body as { id: string; text: string; image: string });
    expect(bodies.map((body) => body.text)).toEqual(["Эйс с дигла на мираже", "Эйс с дигла на мираже", "Эйс с дигла на мираже!"]);
    expect(bodies[0]?.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(bodies[1]?.id).toBe(bodies[0]?.id);
    expect(bodies[2]?.id).not.toBe(bodies[0]?.id);
    expect(bodies.map((body) => body.image)).toEqual([1, 2, 3].map(() => picture.slice(picture.indexOf(",") + 1)));
    // The feed is loaded again with the new post.
    await expect.poll(async () => (await requests(loaded, "feed")).length).toBeGreaterThan(feedsBefore);
    expect(await page.getByRole("alert").count()).toBe(0);
    await expectClean(loaded);
    await page.close();
  });

  it("opens a notification on its comment, highlighted in the middle, and pages by hand without it", async () => {
    const comments = Array.from({ length: 14 }, (_, i) => comment(i + 1));
    comments[8] = comment(9, { parent_id: commentId(7), body: "Согласен, раунд был огонь." });
    comments[10] = comment(11, { parent_id: uuid(2, 99) });
    comments[12] = comment(13, { body: null });
    const loaded = await openCommunity({
      "community_request:notifications": { ok: notifications },
      "community_request:read": { ok: null },
      "community_request:discussion": {
        ok: { post: post(2, { has_image: false }), comments, offset: 0, more: true },
      },
    });
    const { page } = loaded;
    const drawer = page.locator(".notifications");
    await expect.poll(() => drawer.locator("summary").textContent()).toBe(`${c.notifications}1`);
    await drawer.locator("summary").click();
    expect(await drawer.getByLabel(c.unread).count()).toBe(1);
    await drawer.getByRole("button", { name: /Снайпер/ }).click();

    const focused = page.locator(".comment-focus");
    await expect.poll(() => focused.getAttribute("id")).toBe(`comment-${commentId(7)}`);
    await expect.poll(() =>
      focused.evaluate((element) => {
        const box = element.getBoundingClientRect();
        return box.top >= 0 && box.bottom <= window.innerHeight;
      }),
    ).toBe(true);
    expect(await requests(loaded, "read")).toEqual([{ operation: "read", commentId: commentId(7) }]);
    await expect.poll(async () => (await requests(loaded, "notifications")).length).toBeGreaterThanOrEqual(2);
    expect(await requests(loaded, "discussion")).toEqual([
      { operation: "discussion", postId: postId(2), offset: 0, commentId: commentId(7) },
    ]);
    // The quote of a comment on this page, one on another page, and a hidden comment.
    const quoting = page.locator(`#comment-${commentId(9)} .comment-quote`);
    expect(await quoting.locator(".comment-quote-text").textContent()).toBe("Комментарий 7");
    expect(await page.locator(`#comment-${commentId(11)} .comment-quote`).textContent()).toBe(c.elsewhere);
    expect(await page.locator(`#comment-${commentId(13)} .comment-body`).textContent()).toBe(c.hiddenComment);
    // A hidden comment offers no action: its only button is its author's card.
    expect(await page.locator(`#comment-${commentId(13)}`).getByRole("button").allTextContents()).toEqual(["Комментатор 13"]);
    await shoot(loaded, "community-discussion");

    // Paging by hand no longer asks for the focused comment's page.
    await loaded.setAnswer("community_request:discussion", {
      ok: { post: post(2), comments: [comment(60, { parent_id: uuid(2, 99) })], offset: 50, more: false },
    });
    await pager(page).getByRole("button", { name: c.forward }).click();
    await expect.poll(async () => (await requests(loaded, "discussion")).length).toBe(2);
    expect((await requests(loaded, "discussion"))[1]).toEqual({ operation: "discussion", postId: postId(2), offset: 50 });

    // Following a quote to another page asks for the page that holds it, from the start.
    await loaded.setAnswer("community_request:discussion", {
      ok: { post: post(2), comments: [comment(99)], offset: 100, more: false },
    });
    await page.locator(`#comment-${commentId(60)} .comment-quote`).click();
    await expect.poll(() => focused.getAttribute("id")).toBe(`comment-${uuid(2, 99)}`);
    expect((await requests(loaded, "discussion")).slice(2)).toEqual([
      { operation: "discussion", postId: postId(2), offset: 0, commentId: uuid(2, 99) },
      { operation: "discussion", postId: postId(2), offset: 100, commentId: uuid(2, 99) },
    ]);
    await expectClean(loaded);
    await page.close();
  });

  it("shows the service's markup as literal text", async () => {
    const markup = '<img src=x onerror="window.__owned=1"><b>жирный</b>';
    const loaded = await openCommunity({
      "community_request:feed": feedPage(
        [post(1, { display_name: "<script>window.__owned=1</script>", body: markup })],
        false,
        [{ id: uuid(4, 9), pinned: false, created_at: "2025-03-02T09:00:00Z", title: "<h1>Взлом</h1>", body: "<a href='https://evil.example'>ссылка</a>" }],
      ),
      "community_request:notifications": {
        ok: { items: [{ post_id: postId(1), comment_id: commentId(1), display_name: "<i>курсив</i>", body: markup, read_at: null }], unread: 1 },
      },
    });
    const { page } = loaded;
    await page.locator(".notifications summary").click();
    expect(await page.locator(".post .byline-name").textContent()).toBe("<script>window.__owned=1</script>");
    expect(await page.locator(".post-body").textContent()).toBe(markup);
    expect(await page.locator(".news-title").textContent()).toBe("<h1>Взлом</h1>");
    expect(await page.locator(".news-body").textContent()).toBe("<a href='https://evil.example'>ссылка</a>");
    expect(await page.locator(".notification-text").textContent()).toBe(markup);
    expect(await page.locator(".notification-name").textContent()).toBe("<i>курсив</i>");
    const elements = page.locator(":is(.feed-card, .notifications) :is(img, b, i, a, h1, script)");
    expect(await elements.evaluateAll((found) => found.map((element) => element.outerHTML))).toEqual([]);
    expect(await page.evaluate(() => (window as unknown as { __owned?: number }).__owned)).toBeUndefined();
    await shoot(loaded, "community-markup");
    await expectClean(loaded);
    await page.close();
  });

  it("opens a post's screenshot in the viewer at full size and refuses a source that is no picture", async () => {
    const loaded = await openCommunity({
      "community_request:feed": feedPage([post(1, { has_image: true, mine: true }), post(2, { has_image: true })], false),
      "community_request:preview": [{ ok: { src: picture } }, { ok: { src: "data:text/html;base64,PGI+eDwvYj4=" } }],
      "community_request:image": { ok: { src: picture } },
    });
    const { page } = loaded;
    const shots = page.locator(".post");
    await expect.poll(() => shots.nth(0).getByRole("button", { name: c.openScreenshot }).count()).toBe(1);
    await expect.poll(() => shots.nth(1).getByRole("button", { name: c.retryScreenshot }).count()).toBe(1);
    expect(await shots.nth(1).locator("img").count()).toBe(0);
    expect((await requests(loaded, "preview")).map((args) => args.postId).sort()).toEqual([postId(1), postId(2)]);

    await shots.nth(0).getByRole("button", { name: c.openScreenshot }).click();
    const viewer = page.getByRole("dialog", { name: c.screenshotAlt });
    await expect.poll(() => viewer.getByRole("img", { name: c.screenshotAlt }).getAttribute("src")).toBe(picture);
    expect(await requests(loaded, "image")).toEqual([{ operation: "image", postId: postId(1) }]);
    await expect.poll(() => viewer.locator("img").evaluate((image: HTMLImageElement) => image.naturalWidth)).toBeGreaterThan(0);
    await shoot(loaded, "community-viewer");
    await page.keyboard.press("Escape");
    await expect.poll(() => viewer.count()).toBe(0);
    await expectClean(loaded);
    await page.close();
  });
});
