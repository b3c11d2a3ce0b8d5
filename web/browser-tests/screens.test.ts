/*
 * The shell and the home, favourites and history screens in chromium, under the launcher's
 * policy, against the fake bridge. Screenshots of each screen at the usual and at the
 * smallest window size are kept as artifacts.
 */
import { describe, expect, it } from "vitest";
import { t } from "../src/dictionary/dictionary";
import type { Answer } from "./harness";
import { commands, expectClean, historyKey, ids, navigate, open, player, shoot, startScreens, storing } from "./screens";

startScreens();

function relation(n: number, display_name: string, status: string, game_server: string | null) {
  const id = `a1b2c3d4-0000-4000-8000-00000000000${n}`;
  return { id, display_name, avatar_url: null, status, game_server, game_revision: null };
}

const memberAnswers = {
  account: { ok: player },
  "community_request:relationships": {
    ok: {
      items: [
        relation(1, "Снайпер", "friends", "BRENVO | Паблик #1"),
        relation(2, "Тихий", "friends", null),
        relation(3, "Чужой", "incoming", "CSDM Арена"),
        relation(4, "Ракета", "friends", "BRENVO | Микс 5×5"),
      ],
    },
  },
  "community_request:feed": {
    ok: {
      items: [],
      news: [
        {
          id: "b1b2c3d4-0000-4000-8000-000000000001",
          pinned: true,
          created_at: "2025-03-01T18:00:00Z",
          title: "Турнир выходного дня",
          body:
            "В субботу в 18:00 по Москве — микс-турнир 5×5 на de_inferno. Запись в общем чате, " +
            "призы — премиум на месяц.",
        },
      ],
      more: false,
    },
  },
} satisfies Record<string, Answer>;

describe("the shell", () => {
  it("shows every screen in its order and switches between them without an address", async () => {
    const loaded = await open();
    const { page } = loaded;
    const nav = page.getByRole("navigation", { name: "Разделы" });
    await expect.poll(() => nav.locator(".nav-item").allTextContents()).toEqual([
      t.nav.home,
      t.nav.servers,
      t.nav.favorites,
      t.nav.history,
      t.nav.profile,
      t.nav.community,
      t.nav.friends,
      t.nav.settings,
    ]);
    await expect.poll(() => nav.getByText(t.footer.version("0.2.16")).count()).toBe(1);
    await navigate(page, t.nav.history);
    await expect.poll(() => page.getByRole("heading", { name: t.history.title }).count()).toBe(1);
    expect(await nav.getByRole("button", { name: t.nav.history }).getAttribute("aria-current")).toBe("page");
    expect(new URL(page.url()).pathname).toBe("/");
    await expectClean(loaded);
    await page.close();
  });

  it("pauses the listing poll while a game runs and resumes when it ends", async () => {
    const loaded = await open({}, (page) => page.clock.install());
    const { page } = loaded;
    const fetches = async () => (await commands(loaded, "fetch_listing")).length;
    await expect.poll(fetches).toBe(1);
    await page.clock.runFor(30000);
    await expect.poll(fetches).toBe(2);

    await loaded.deliver("game", true);
    await expect.poll(() => page.locator(".running-notice").textContent()).toBe(t.running);
    await page.clock.runFor(120000);
    expect(await fetches()).toBe(2);

    await loaded.deliver("game", false);
    await expect.poll(fetches).toBe(3);
    expect((await commands(loaded, "fetch_listing")).map((call) => call.args)).toEqual([
      { hasListing: false },
      { hasListing: true },
      { hasListing: true },
    ]);
    expect(await page.locator(".running-notice").count()).toBe(0);
    await expectClean(loaded);
    await page.close();
  });

  it("opens the connect dialog for a pending link and for every deep-link event", async () => {
    const loaded = await open({ take_pending_link: { ok: ids.dm }, play: { ok: "steam" } });
    const { page } = loaded;
    const dialog = page.getByRole("dialog", { name: t.connect.title });
    await expect.poll(() => dialog.getByText("CSDM Арена").count()).toBe(1);
    // The link opens the server list behind its dialog.
    expect(await page.getByRole("heading", { name: t.servers.title, exact: true }).count()).toBe(1);

    // A second link replaces the first.
    await loaded.deliver("deep-link", ids.pub);
    await expect.poll(() => dialog.getByText("BRENVO | Паблик #1 | Только даст").count()).toBe(1);
    expect(await dialog.getByText("185.10.20.30:27015").count()).toBe(1);
    expect(await commands(loaded, "take_pending_link")).toHaveLength(2);
    const play = dialog.getByRole("button", { name: `▶ ${t.servers.play}` });
    await expect.poll(() => play.evaluate((button) => button === document.activeElement)).toBe(true);
    await shoot(loaded, "connect-dialog");

    await play.click();
    await expect.poll(() => dialog.count()).toBe(0);
    expect((await commands(loaded, "play")).map((call) => call.args)).toEqual([
      { id: ids.pub, password: null, expectedAddress: null },
    ]);
    await expectClean(loaded);
    await page.close();
  });

  it("says so in the connect dialog when the linked server is not listed", async () => {
    const loaded = await open();
    const { page } = loaded;
    await expect.poll(async () => (await commands(loaded, "fetch_listing")).length).toBe(1);
    await loaded.deliver("deep-link", ids.gone);
    const dialog = page.getByRole("dialog", { name: t.connect.title });
    await expect.poll(() => dialog.getByText(t.connect.notFound).count()).toBe(1);
    await dialog.getByRole("button", { name: t.play.cancel }).click();
    expect(await dialog.count()).toBe(0);
    await page.close();
  });
});

describe("the home screen", () => {
  it("offers the best open server and guest hints", async () => {
    const loaded = await open();
    const { page } = loaded;
    const hero = page.locator(".home-hero");
    await expect.poll(() => hero.locator(".hero-title").textContent()).toBe("BRENVO | Паблик #1 | Только даст");
    expect(await hero.locator(".hero-label").textContent()).toBe(t.home.suggested);
    expect(await hero.locator(".hero-line").textContent()).toBe("de_dust2 · 27 / 32");
    expect(await hero.getByRole("button", { name: t.home.play }).isEnabled()).toBe(true);
    const panels = page.locator(".home-panel");
    await expect.poll(() => panels.locator(".home-panel-title").allTextContents()).toEqual([t.home.friends, t.favorites.title]);
    expect(await panels.locator(".home-panel-text").allTextContents()).toEqual([t.home.guest, t.home.favoriteHint]);
    // A guest's panels poll nothing.
    expect(await commands(loaded, "community_request")).toEqual([]);
    await shoot(loaded, "home-guest");

    await page.getByRole("button", { name: `${t.home.favorites} →` }).click();
    await expect.poll(() => page.getByText(t.favorites.empty).count()).toBe(1);
    await expectClean(loaded);
    await page.close();
  });

  it("offers the last server again and shows a member's friends and news", async () => {
    const visits = [
      { id: ids.mix, hostname: "Старое имя", kind: "connected", at: Date.UTC(2025, 2, 1, 19, 30) },
      { id: ids.dm, hostname: "CSDM Арена", kind: "steam", at: Date.UTC(2025, 1, 20, 12, 5) },
    ];
    const loaded = await open({ ...memberAnswers, play: { ok: "build" } }, storing({ [historyKey(player.id)]: visits }));
    const { page } = loaded;
    const hero = page.locator(".home-hero");
    await expect.poll(() => hero.locator(".hero-title").textContent()).toBe("BRENVO | Микс 5×5 — вечерние игры с друзьями и без");
    expect(await hero.locator(".hero-label").textContent()).toBe(t.servers.lastServer);
    expect(await hero.locator(".hero-line").textContent()).toBe(`de_inferno · 10 / 10 · ${t.servers.full}`);
    const friends = page.locator(".home-friend-name");
    await expect.poll(() => friends.allTextContents()).toEqual(["Снайпер", "Ракета"]);
    expect(await page.locator(".home-friend-server").allTextContents()).toEqual(["BRENVO | Паблик #1", "BRENVO | Микс 5×5"]);
    await expect.poll(() => page.locator(".home-news-title").textContent()).toBe("Турнир выходного дня");
    const asked = (await commands(loaded, "community_request")).map((call) => call.args);
    expect(asked).toHaveLength(2);
    expect(asked).toEqual(expect.arrayContaining([{ operation: "feed", offset: 0 }, { operation: "relationships" }]));
    await shoot(loaded, "home-member");

    await hero.getByRole("button", { name: t.servers.resume }).click();
    await expect.poll(async () => (await commands(loaded, "play")).map((call) => call.args)).toEqual([
      { id: ids.mix, password: null, expectedAddress: "185.10.20.30:27016" },
    ]);
    await page.getByRole("button", { name: `${t.home.community} →` }).click();
    await expect.poll(() => page.getByRole("heading", { name: t.nav.community, exact: true }).count()).toBe(1);
    await expectClean(loaded);
    await page.close();
  });

  it("drops a member's panel data that no new answer has renewed for 45 s", async () => {
    const loaded = await open(memberAnswers, (page) => page.clock.install());
    const { page } = loaded;
    await expect.poll(() => page.locator(".home-friend-name").allTextContents()).toEqual(["Снайпер", "Ракета"]);
    // Minimised: the gate stops the polls, so nothing renews the data.
    await page.evaluate(() => {
      (window as unknown as { __BRENVO_TEST__: { windowState: Record<string, boolean> } }).__BRENVO_TEST__.windowState.minimised = true;
    });
    await page.clock.runFor(44000);
    expect(await page.locator(".home-friend-name").count()).toBe(2);
    await page.clock.runFor(1000);
    await expect.poll(() => page.locator(".home-panel-text").allTextContents()).toEqual([t.home.loading, t.home.loading]);
    expect(await commands(loaded, "community_request")).toHaveLength(2);
    await page.close();
  });

  it("shows the failure of a member's panels and keeps polling", async () => {
    const loaded = await open(
      { account: memberAnswers.account, community_request: { fail: "сеть: error sending request" } },
      (page) => page.clock.install(),
    );
    const { page } = loaded;
    await expect.poll(() => page.locator(".home-panel-text").allTextContents()).toEqual([t.home.socialError, t.home.socialError]);
    const polls = async () => (await commands(loaded, "community_request")).length;
    expect(await polls()).toBe(2);
    await page.clock.runFor(20000);
    await expect.poll(polls).toBe(4);
    await page.close();
  });
});

describe("the favourites screen", () => {
  const favorites = [
    { id: ids.pub, hostname: "BRENVO | Паблик #1 | Только даст", address: "185.10.20.30:27015" },
    { id: ids.gone, hostname: "Ушедший сервер", address: "45.1.2.3:27020" },
    { id: ids.dm, hostname: "CSDM Арена", address: "91.200.1.2:27015" },
  ];

  it("lists the favourites with Steam's state and adds one to Steam", async () => {
    const loaded = await open({
      local_favorites: { ok: favorites },
      steam_favorites: { ok: { account: { account_id: 76561, name: "player_one" }, steam_running: false, in_steam: [ids.pub] } },
      add_steam_favorite: { ok: { account: "player_one", method: "file" } },
      set_local_favorite: { ok: favorites.filter((favorite) => favorite.id !== ids.gone) },
    });
    const { page } = loaded;
    await navigate(page, t.nav.favorites);
    const rows = page.locator("tbody tr");
    await expect.poll(() => rows.count()).toBe(3);
    await expect.poll(() => page.getByText(t.favorites.account("player_one")).count()).toBe(1);
    expect(await page.getByText(t.favorites.steamOff).count()).toBe(1);
    await expect.poll(() => rows.nth(0).locator("td").nth(4).textContent()).toBe("24");
    expect(await rows.nth(0).getByText(t.favorites.inSteam).count()).toBe(1);
    expect(await rows.nth(1).locator("td").allTextContents()).toEqual([
      "★",
      "Ушедший сервер45.1.2.3:27020",
      t.servers.unknown,
      "—",
      "—",
      "",
    ]);
    expect(await rows.nth(2).locator(".server-address").textContent()).toBe(`91.200.1.2:27015 · ${t.servers.noPing}`);
    expect((await commands(loaded, "steam_favorites")).at(-1)?.args).toEqual({ ids: [ids.pub, ids.gone, ids.dm] });
    await shoot(loaded, "favorites");

    const steamCalls = (await commands(loaded, "steam_favorites")).length;
    await rows.nth(2).getByRole("button", { name: t.favorites.toSteam }).click();
    await expect.poll(() => page.getByText(t.favorites.addedFile("player_one")).count()).toBe(1);
    expect((await commands(loaded, "add_steam_favorite")).map((call) => call.args)).toEqual([{ id: ids.dm }]);
    expect((await commands(loaded, "steam_favorites")).length).toBeGreaterThan(steamCalls);

    // The unlisted one goes by its stored address.
    await rows.nth(1).getByRole("button", { name: t.fav.remove }).click();
    await expect.poll(() => rows.count()).toBe(2);
    expect((await commands(loaded, "set_local_favorite")).map((call) => call.args)).toEqual([
      { favorite: { id: ids.gone, hostname: "Ушедший сервер", address: "45.1.2.3:27020" }, on: false },
    ]);
    await expectClean(loaded);
    await page.close();
  });
});

describe("the history screen", () => {
  it("lists the visits and records confirmed and Steam joins", async () => {
    const visits = [
      { id: ids.gone, hostname: "Ушедший сервер", kind: "connected", at: Date.UTC(2025, 2, 2, 21, 0) },
      { id: ids.locked, hostname: "Клановый сервер", kind: "steam", at: Date.UTC(2025, 2, 1, 9, 15) },
      { id: "not a visit" },
    ];
    const loaded = await open({ play: { ok: "steam" }, local_favorites: { ok: [] } }, storing({ [historyKey(null)]: visits }));
    const { page } = loaded;
    await navigate(page, t.nav.history);
    const rows = page.locator("tbody tr");
    await expect.poll(() => rows.count()).toBe(2);
    await expect.poll(() => rows.nth(1).locator("td").nth(3).textContent()).toBe("de_nuke");
    expect(await rows.nth(0).locator("td").nth(3).textContent()).toBe(t.servers.unknown);
    expect(await rows.nth(1).locator("td").nth(2).textContent()).toBe(t.history.steam);

    await loaded.deliver("server-connected", ids.dm);
    await expect.poll(() => rows.count()).toBe(3);
    expect(await rows.nth(0).locator("td").nth(2).textContent()).toBe(t.history.connected);
    expect(await rows.nth(0).locator(".server-name").textContent()).toBe("CSDM Арена");
    await shoot(loaded, "history");

    await rows.nth(0).getByRole("button", { name: t.play.connect }).click();
    await expect.poll(async () => (await commands(loaded, "play")).length).toBe(1);
    await expect.poll(() => rows.nth(0).locator("td").nth(2).textContent()).toBe(t.history.steam);
    const stored = await page.evaluate((key) => JSON.parse(localStorage.getItem(key) ?? "[]"), historyKey(null));
    expect(stored.map((visit: { id: string; kind: string }) => `${visit.id} ${visit.kind}`)).toEqual([
      `${ids.dm} steam`,
      `${ids.gone} connected`,
      `${ids.locked} steam`,
    ]);

    await page.getByRole("button", { name: t.history.clear }).click();
    await page.getByRole("button", { name: t.history.confirm }).click();
    await expect.poll(() => page.getByText(t.history.empty).count()).toBe(1);
    await expectClean(loaded);
    await page.close();
  });
});
