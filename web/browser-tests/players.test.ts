/*
 * The player directory, the player cards and the friends screen in chromium against the fake
 * bridge: the directory's search and paging in the quick panel and on the community screen,
 * relationship changes as they reach the back end, the cards, a playing friend's join, the
 * row menus, and the community screen's chats.
 */
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { t } from "../src/dictionary/dictionary";
import { c } from "../src/features/community/texts";
import { friendTexts as f } from "../src/features/friends/texts";
import { messageTexts } from "../src/features/messages/texts";
import { cardTexts, directoryTexts as d } from "../src/features/players/texts";
import { socialTexts } from "../src/features/social/texts";
import type { Answer, LoadedPage } from "./harness";
import { commands, expectClean, ids, navigate, open, player, shoot, startScreens } from "./screens";

startScreens();

const accountId = (n: number) => `a1b2c3d4-0000-4000-8000-${String(n).padStart(12, "0")}`;

const entry = (n: number, display_name: string, mode: string, relationship: string | null = null) => ({
  id: accountId(n),
  display_name,
  avatar_url: null,
  mode,
  relationship,
});

const directoryPage = {
  items: [
    entry(1, "Снайпер", "public", "friends"),
    entry(2, "Тихий", "mix", "incoming"),
    entry(3, "Ракета_с_очень_длинным_ником_для_проверки", "other", "outgoing"),
    entry(4, "Новичок", "any"),
  ],
  more: true,
  mode: "mix",
};

const relation = (n: number, display_name: string, status: string, fields: Record<string, unknown> = {}) => ({
  id: accountId(n),
  display_name,
  avatar_url: null,
  status,
  game_server: null,
  game_revision: null,
  ...fields,
});

const relationships = {
  items: [
    relation(1, "Снайпер", "friends", { game_server: "BRENVO | Паблик #1 | Только даст", game_revision: "rev-7", unread: 2 }),
    relation(5, "Тихий_игрок_с_длинным_ником_который_не_влезает", "friends", { game_server: "CSDM Арена" }),
    relation(6, "Молчун", "friends"),
    relation(2, "Тихий", "incoming"),
    relation(3, "Ракета", "outgoing"),
    relation(7, "Токсик", "blocked"),
  ],
};

const recentPlayers = {
  items: [
    { id: accountId(7), display_name: "Токсик", avatar_url: null, last_played_at: "2025-03-01T18:00:00Z" },
    { id: accountId(8), display_name: "Случайный", avatar_url: null, last_played_at: "2025-02-27T21:10:00Z" },
  ],
};

const socialCard = (fields: Record<string, unknown> = {}) => ({
  display_name: "Тихий",
  avatar_url: null,
  mine: false,
  participant_badge: true,
  looking_for: "mix",
  relationship: "incoming",
  can_request: false,
  can_block: true,
  stats: { rating: 15230, rounds_won: 311, kills: 450, deaths: 300, assists: 41 },
  profile_stats: "friends",
  ...fields,
});

function member(extra: Record<string, Answer> = {}): Record<string, Answer> {
  return {
    account: { ok: player },
    "community_request:unread": { ok: { unread: 0 } },
    "community_request:dialogs": { ok: { items: [] } },
    "community_request:directory": { ok: directoryPage },
    "community_request:relationships": { ok: relationships },
    "community_request:recent_players": { ok: recentPlayers },
    "community_request:social_privacy": { ok: { show_game_status: true } },
    "community_request:social_profile": { ok: socialCard() },
    "community_request:feed": { ok: { items: [], more: false } },
    "community_request:notifications": { ok: { items: [], unread: 0 } },
    "community_request:recent_matches": { ok: { items: [], total: 0 } },
    "community_request:public_chat_servers": { ok: { ids: [ids.pub] } },
    ...extra,
  };
}

async function requests(loaded: LoadedPage, operation: string) {
  return (await commands(loaded, "community_request")).filter((call) => call.args.operation === operation).map((call) => call.args);
}

const panel = (page: Page) => page.getByRole("dialog", { name: socialTexts.panel });
const playersNames = (page: Page) => page.locator(".players-list .player-name").allTextContents();

async function openPlayersTab(loaded: LoadedPage) {
  const { page } = loaded;
  await page.getByRole("button", { name: socialTexts.toggle }).click();
  await panel(page).getByRole("tab", { name: socialTexts.players }).click();
  await expect.poll(() => playersNames(page)).toHaveLength(4);
}

describe("the player directory", () => {
  it("searches once after typing and pages by 12 in the quick panel", async () => {
    const loaded = await open(member());
    const { page } = loaded;
    await openPlayersTab(loaded);
    const directory = panel(page);
    expect(await directory.locator(".players-list .player-mode").allTextContents()).toEqual([
      d.modes.public,
      d.modes.mix,
      d.modes.other,
      d.modes.any,
    ]);
    expect(await directory.locator(".players-me .muted").textContent()).toBe(d.inCatalog + d.modes.mix);
    await shoot(loaded, "players-panel");

    await directory.getByRole("searchbox", { name: d.search }).pressSequentially("ёж", { delay: 40 });
    await expect.poll(async () => (await requests(loaded, "directory")).length).toBe(2);
    await directory.getByRole("button", { name: d.forward }).click();
    await expect.poll(async () => (await requests(loaded, "directory")).length).toBe(3);
    await directory.getByRole("button", { name: d.back }).click();
    await expect.poll(async () => (await requests(loaded, "directory")).length).toBe(4);
    expect((await requests(loaded, "directory")).map(({ postId, offset, commentId }) => [postId, offset, commentId])).toEqual([
      ["", 0, ""],
      ["ёж", 0, ""],
      ["ёж", 12, ""],
      ["ёж", 0, ""],
    ]);
    await directory.getByRole("group", { name: d.filters }).getByRole("button", { name: d.modes.public }).click();
    await expect.poll(async () => (await requests(loaded, "directory")).at(-1)).toMatchObject({ postId: "ёж", offset: 0, commentId: "public" });
    await expectClean(loaded);
    await page.close();
  });

  it("accepts a request with the right operation and leads to the friends screen", async () => {
    const loaded = await open(member({ "community_request:relationship": { ok: { relationship: "friends" } } }));
    const { page } = loaded;
    await openPlayersTab(loaded);
    const directory = panel(page);
    await directory.getByRole("button", { name: d.accept }).click();
    await expect.poll(() => directory.getByRole("status").textContent()).toBe(d.nowFriends);
    expect(await requests(loaded, "relationship")).toEqual([
      { operation: "relationship", postId: accountId(2), body: { action: "accept" } },
    ]);
    expect(await directory.getByRole("button", { name: d.inFriends }).count()).toBe(2);
    expect(await directory.getByRole("button", { name: d.requested }).isDisabled()).toBe(true);

    await directory.getByRole("button", { name: d.inFriends }).first().click();
    await expect.poll(() => panel(page).isVisible()).toBe(false);
    await expect.poll(() => page.getByRole("heading", { name: t.nav.friends, exact: true }).count()).toBe(1);
    await expectClean(loaded);
    await page.close();
  });

  it("opens a card inside the panel and leaves the directory with the own listing", async () => {
    const loaded = await open(
      member({
        "community_request:directory_update": { ok: null },
        "community_request:relationship": { ok: null },
      }),
    );
    const { page } = loaded;
    await openPlayersTab(loaded);
    await panel(page).getByRole("button", { name: /^Тихий/ }).click();
    const card = panel(page).getByRole("region", { name: cardTexts.region });
    await expect.poll(() => card.getByRole("heading", { name: "Тихий" }).count()).toBe(1);
    expect(await card.locator(".stat-tile").allTextContents()).toEqual([
      `${cardTexts.rating}15\u00a0230`,
      `${cardTexts.roundsWon}311`,
      `${cardTexts.kd}1,50`,
      `${cardTexts.assists}41`,
    ]);
    expect(await requests(loaded, "social_profile")).toEqual([{ operation: "social_profile", postId: accountId(2) }]);
    await shoot(loaded, "players-card");
    await card.getByRole("button", { name: cardTexts.block }).click();
    await expect.poll(() => card.textContent()).toBe(cardTexts.back + cardTexts.blocked);
    expect((await requests(loaded, "relationship")).map((call) => call.body)).toEqual([{ action: "block" }]);
    await card.getByRole("button", { name: cardTexts.back }).click();

    // Listed as "mix" with "mix" chosen: the main button hides the player.
    await panel(page).getByRole("button", { name: d.hide }).click();
    await expect.poll(() => panel(page).getByRole("status").textContent()).toBe(d.unlisted);
    expect(await requests(loaded, "directory_update")).toEqual([{ operation: "directory_update", body: { mode: null } }]);
    await expectClean(loaded);
    await page.close();
  });
});

describe("the community screen's players and chats", () => {
  async function openCommunity(loaded: LoadedPage) {
    await expect.poll(async () => (await commands(loaded, "account")).length).toBe(1);
    await navigate(loaded.page, t.nav.community);
    await expect.poll(() => loaded.page.locator(".players-preview .player-name").count()).toBe(3);
  }

  it("shows the preview, the chats and the own card, and opens the directory with its way back", async () => {
    const loaded = await open(
      member({
        "community_request:social_profile": { ok: socialCard({ display_name: player.display_name, mine: true, relationship: null, can_block: false }) },
        "community_request:social_privacy_update": { ok: null },
      }),
    );
    const { page } = loaded;
    await openCommunity(loaded);
    expect(await page.locator(".chat-block .section-title").textContent()).toBe(c.generalChat);
    await expect.poll(() => page.locator(".server-chat").textContent()).toBe(c.serverChat("BRENVO | Паблик #1 | Только даст"));
    await shoot(loaded, "community-social");

    await page.getByRole("button", { name: c.myCard }).click();
    const card = page.getByRole("region", { name: cardTexts.region });
    await expect.poll(() => card.getByText(cardTexts.mine).count()).toBe(1);
    expect((await requests(loaded, "social_profile")).at(-1)).toEqual({ operation: "social_profile", postId: player.id });
    await card.getByRole("combobox").selectOption("members");
    await expect.poll(() => card.getByRole("status").textContent()).toBe(cardTexts.saved);
    expect(await requests(loaded, "social_privacy_update")).toEqual([
      { operation: "social_privacy_update", body: { profile_stats: "members" } },
    ]);
    await shoot(loaded, "players-own-card");
    await card.getByRole("button", { name: cardTexts.back }).click();

    await page.getByRole("button", { name: d.findPlayers }).click();
    const back = page.getByRole("button", { name: c.toCommunity });
    await expect.poll(() => back.evaluate((button) => button === document.activeElement)).toBe(true);
    await expect.poll(() => playersNames(page)).toHaveLength(4);
    await shoot(loaded, "community-directory");
    // The directory's chat link opens the general chat in the screen.
    await loaded.setAnswer("community_request:directory", { ok: { items: [], more: false, mode: null } });
    await page.getByRole("group", { name: d.filters }).getByRole("button", { name: d.modes.any }).click();
    await expect.poll(() => page.getByRole("heading", { name: d.noMatches }).count()).toBe(1);
    await page.getByRole("button", { name: d.openChat }).click();
    await expect.poll(() => page.getByRole("region", { name: c.generalChat }).count()).toBe(1);
    await page.getByRole("button", { name: c.toCommunity }).click();
    const asked = (await requests(loaded, "directory")).length;
    await back.click();
    // The feed is there again as it was, its preview not asked for again.
    await expect.poll(() => page.locator(".players-preview").isVisible()).toBe(true);
    expect(await requests(loaded, "directory")).toHaveLength(asked);
    await expectClean(loaded);
    await page.close();
  });

  it("opens a server's room and an author's card from the feed", async () => {
    const post = {
      id: "10000000-0000-4000-8000-000000000001",
      author_id: accountId(2),
      display_name: "Тихий",
      created_at: "2025-03-02T12:30:00Z",
      body: "Кто на паблик?",
      has_image: false,
      mine: false,
    };
    const loaded = await open(
      member({
        "community_request:feed": { ok: { items: [post], more: false } },
        "community_request:public_chat": { ok: { items: [], incremental: false, visibility: "ab".repeat(32) } },
      }),
    );
    const { page } = loaded;
    await openCommunity(loaded);
    await page.locator(".server-chat").click();
    const room = page.getByRole("region", { name: "BRENVO | Паблик #1 | Только даст" });
    await expect.poll(() => room.locator(".chat-note").textContent()).toBe("Сообщения также видны в игре");
    expect((await requests(loaded, "public_chat")).map((call) => call.postId)).toEqual([ids.pub]);
    await page.getByRole("button", { name: c.toCommunity }).click();

    await page.locator(".post").getByRole("button", { name: "Тихий" }).click();
    await expect.poll(() => page.getByRole("region", { name: cardTexts.region }).getByRole("heading", { name: "Тихий" }).count()).toBe(1);
    expect((await requests(loaded, "social_profile")).at(-1)).toEqual({ operation: "social_profile", postId: accountId(2) });
    await expectClean(loaded);
    await page.close();
  });
});

describe("the friends screen", () => {
  it("opens from a member's friends panel at home; a guest's panel leads to the profile", async () => {
    const loaded = await open(member());
    await loaded.page.getByRole("button", { name: `${t.nav.friends} →` }).click();
    await expect.poll(() => loaded.page.getByRole("heading", { name: t.nav.friends, exact: true }).count()).toBe(1);
    await loaded.page.close();

    const guest = await open();
    await guest.page.getByRole("button", { name: `${t.home.login} →` }).click();
    await expect.poll(() => guest.page.getByRole("heading", { name: t.profile.title, exact: true }).count()).toBe(1);
    await guest.page.close();
  });

  async function openFriends(extra: Record<string, Answer> = {}) {
    const loaded = await open(member(extra), (page) => page.clock.install({ time: new Date("2025-03-02T15:00:00Z") }));
    await expect.poll(async () => (await commands(loaded, "account")).length).toBe(1);
    await navigate(loaded.page, t.nav.friends);
    await expect.poll(() => loaded.page.locator(".friend-row").count()).toBeGreaterThan(0);
    return loaded;
  }
  const rows = (page: Page) => page.locator(".friend-row .friend-name");
  const row = (page: Page, name: string) => page.locator(".friend-row").filter({ has: page.locator(".friend-name", { hasText: name }) });

  it("lists the friends playing first and joins a playing friend's server", async () => {
    const loaded = await openFriends({
      "community_request:friend_game": { ok: { game_revision: "rev-7", server_id: ids.pub } },
      play: { ok: "steam" },
    });
    const { page } = loaded;
    expect(await rows(page).allTextContents()).toEqual(["Снайпер", "Тихий_игрок_с_длинным_ником_который_не_влезает", "Молчун"]);
    expect(await page.getByRole("group", { name: f.listsLabel }).getByRole("button").allTextContents()).toEqual([
      `${f.lists.friends.label} 3`,
      `${f.lists.requests.label} 2`,
      `${f.lists.recent.label} 1`,
      `${f.lists.blocked.label} 1`,
    ]);
    expect(await page.getByRole("button", { name: f.incoming(1) }).count()).toBe(1);
    expect(await row(page, "Снайпер").getByRole("button", { name: f.unreadMessages(2) }).count()).toBe(1);
    expect(await row(page, "Тихий_игрок").getByRole("button", { name: f.join }).count()).toBe(0);
    expect(await page.getByRole("checkbox", { name: f.showGame.trim() }).isChecked()).toBe(true);
    await shoot(loaded, "friends");

    await row(page, "Снайпер").getByRole("button", { name: f.join }).click();
    await expect.poll(async () => (await commands(loaded, "play")).map((call) => call.args)).toEqual([
      { id: ids.pub, password: null, expectedAddress: null },
    ]);
    expect(await requests(loaded, "friend_game")).toEqual([{ operation: "friend_game", postId: accountId(1) }]);
    expect(await page.getByRole("alert").count()).toBe(0);
    await expectClean(loaded);
    await page.close();
  });

  it("cancels a request and removes a friend through the menu with the status expected", async () => {
    const loaded = await openFriends({ "community_request:relationship": { ok: null } });
    const { page } = loaded;
    const menu = row(page, "Молчун").getByRole("group");
    const summary = row(page, "Молчун").getByLabel(f.menuFor("Молчун"));
    await summary.click();
    await expect.poll(() => menu.getByRole("button", { name: f.remove }).isVisible()).toBe(true);
    await shoot(loaded, "friends-menu");
    // Escape closes the menu back onto its summary.
    await menu.getByRole("button", { name: f.remove }).focus();
    await page.keyboard.press("Escape");
    await expect.poll(() => menu.getByRole("button", { name: f.remove }).isVisible()).toBe(false);
    expect(await summary.evaluate((element) => element === document.activeElement)).toBe(true);
    await summary.click();
    await menu.getByRole("button", { name: f.remove }).click();
    await expect.poll(async () => (await requests(loaded, "relationship")).length).toBe(1);
    await expect.poll(() => menu.getByRole("button", { name: f.remove }).isVisible()).toBe(false);

    await page.getByRole("button", { name: f.incoming(1) }).click();
    await expect.poll(() => rows(page).allTextContents()).toEqual(["Тихий", "Ракета"]);
    await shoot(loaded, "friends-requests");
    await row(page, "Ракета").getByRole("button", { name: f.cancelRequest }).click();
    await expect.poll(async () => (await requests(loaded, "relationship")).length).toBe(2);
    expect(await requests(loaded, "relationship")).toEqual([
      { operation: "relationship", postId: accountId(6), body: { action: "remove", expected: "friends" } },
      { operation: "relationship", postId: accountId(3), body: { action: "remove", expected: "outgoing" } },
    ]);
    await expectClean(loaded);
    await page.close();
  });

  it("shows the recent and blocked players and opens a friend's dialog", async () => {
    const loaded = await openFriends();
    const { page } = loaded;
    const lists = page.getByRole("group", { name: f.listsLabel });
    await lists.getByRole("button", { name: new RegExp(`^${f.lists.recent.label}`) }).click();
    expect(await rows(page).allTextContents()).toEqual(["Случайный"]);
    expect(await row(page, "Случайный").getByText(f.playedTogether + "27.02.2025").count()).toBe(1);
    await lists.getByRole("button", { name: new RegExp(`^${f.lists.blocked.label}`) }).click();
    expect(await rows(page).allTextContents()).toEqual(["Токсик"]);
    expect(await row(page, "Токсик").getByRole("button").allTextContents()).toEqual([f.unblock]);
    await shoot(loaded, "friends-blocked");

    await lists.getByRole("button", { name: new RegExp(`^${f.lists.friends.label}`) }).click();
    await row(page, "Молчун").getByRole("button", { name: f.write }).click();
    await expect.poll(() => page.getByRole("region", { name: messageTexts.dialogs }).count()).toBe(1);
    await page.getByRole("button", { name: f.backToFriends }).click();
    await expect.poll(() => rows(page).count()).toBe(3);
    await expectClean(loaded);
    await page.close();
  });
});
