/*
 * The profile in chromium against the fake bridge: the sign-in with its waiting and cancel,
 * the three tabs of a member, wearing and taking off items, and the picture that arrives as a
 * data URL.
 */
import { describe, expect, it } from "vitest";
import { t } from "../src/dictionary/dictionary";
import type { Item, OwnedItem } from "../src/records/types";
import { ownedItem } from "../src/testing/records";
import type { Answer } from "./harness";
import { commands, expectClean, navigate, open, player, shoot, startScreens } from "./screens";

startScreens();

// A tiny PNG: the picture the launcher hands over for the player's avatar address.
const avatar =
  "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

const owned = (n: number, item: Partial<Item>, state: Partial<OwnedItem> = {}) =>
  ownedItem(`e0000000-0000-4000-8000-00000000000${n}`, item, state);
const items = [
  owned(1, { name: "AK-47 | Кровавый закат", weapon: "ak47", rarity: "legendary" }, { equipped: true }),
  owned(2, { name: "AK-47 | Пустошь", weapon: "ak47", rarity: "uncommon" }),
  owned(3, { name: "Нож | Гадюка", weapon: "knife", rarity: "epic" }, { listed: true }),
  owned(4, { name: "Спецназ ФСБ", kind: "player", weapon: null, team: "ct", rarity: "rare" }, { equipped: true }),
  owned(5, { name: "Гимн BRENVO", kind: "music_kit", weapon: null, rarity: "common" }),
];

const launcherProfile = {
  account: { display_name: player.display_name, created_at: "2023-04-12T09:00:00Z", steam_linked: true },
  premium: { active: true, lifetime: false, until: "2031-06-30T00:00:00Z" },
  wallet: { balance_kop: 123456, coins: 2750 },
  stats: {
    steam_id: "76561198000000001",
    name: "ezhik",
    rating: 1480,
    kills: 812,
    deaths: 640,
    assists: 120,
    headshots: 301,
    duels: 955,
    plants: 14,
    defuses: 9,
    rounds_won: 402,
    place: 37,
    first_seen_at: "2023-05-01T10:00:00Z",
    last_played_at: null,
    premium: true,
    steam: true,
    total: 5210,
    min_duels: 50,
    active_days: 30,
  },
  mix: {
    rating: 1125,
    place: null,
    total: 340,
    matches: 7,
    wins: 4,
    min_matches: 10,
    recent: [
      { match_id: "d0000000-0000-4000-8000-000000000001", map: "de_inferno", ended_at: "2025-03-01T20:10:00Z", result: "win", score_us: 16, score_them: 12, delta: 18 },
      { match_id: "d0000000-0000-4000-8000-000000000002", map: "de_nuke", ended_at: "2025-02-27T19:00:00Z", result: "loss", left: true, score_us: 9, score_them: 16, delta: -25 },
      { match_id: "d0000000-0000-4000-8000-000000000003", map: "de_dust2", ended_at: "2025-02-25T18:30:00Z", result: "draw", score_us: 15, score_them: 15, delta: null },
    ],
  },
};

const member: Record<string, Answer> = {
  account: { ok: { ...player, avatar_url: "https://cdn.example/avatars/ezhik.png" } },
  profile: { ok: launcherProfile },
  profile_avatar: { ok: avatar },
  inventory: { ok: { items } },
  open_site: { ok: null },
};

describe("the sign-in", () => {
  it("waits for the browser, is called off with Отмена, and signs in on the next try", async () => {
    const loaded = await open({ login: { hold: true }, cancel_login: { ok: null }, open_site: { ok: null } });
    const { page } = loaded;
    await navigate(page, t.nav.profile);
    await expect.poll(() => page.getByRole("heading", { name: t.profile.guestTitle }).count()).toBe(1);
    expect(await page.locator(".profile-perks li").allTextContents()).toEqual([...t.profile.perks]);
    await shoot(loaded, "profile-guest");

    await page.getByRole("button", { name: t.profile.login }).click();
    await expect.poll(() => page.getByRole("status").textContent()).toBe(t.profile.waiting);
    expect(await page.getByRole("button", { name: t.profile.login }).count()).toBe(0);
    await shoot(loaded, "profile-signin-waiting");
    await page.getByRole("button", { name: t.profile.cancel }).click();
    await expect.poll(async () => (await commands(loaded, "cancel_login")).length).toBe(1);
    // The back end's waiting login then fails with its cancel text.
    await loaded.release("login", { fail: "вход отменён" });
    await expect.poll(() => page.getByRole("alert").textContent()).toBe("вход отменён");
    expect(await page.getByRole("status").count()).toBe(0);

    await page.getByRole("button", { name: t.profile.register }).click();
    await expect.poll(async () => (await commands(loaded, "open_site")).map((call) => call.args)).toEqual([{ page: "register" }]);

    await Promise.all(Object.entries(member).map(([command, answer]) => loaded.setAnswer(command, answer)));
    await page.getByRole("button", { name: t.profile.login }).click();
    await loaded.release("login", { ok: player });
    await expect.poll(() => page.locator(".profile-name").textContent()).toBe(player.display_name);
    expect(await commands(loaded, "login")).toHaveLength(2);
    await expectClean(loaded);
    await page.close();
  });
});

describe("a member's profile", () => {
  it("shows the header and the overview with the public and 5x5 statistics", async () => {
    const loaded = await open(member);
    const { page } = loaded;
    await navigate(page, t.nav.profile);
    const head = page.locator(".profile-head");
    await expect.poll(() => head.locator(".profile-name").textContent()).toBe(player.display_name);
    expect(await head.locator(".pill").textContent()).toBe(t.profile.premiumUntil("30 июня"));
    expect(await head.locator(".profile-line").textContent()).toBe(`${t.profile.steamOn} · ${t.profile.since("12 апреля 2023")}`);
    expect(await head.locator(".wallet-value").allTextContents()).toEqual(["1\u00a0234,56\u00a0₽", "2\u00a0750"]);
    await expect.poll(() => head.locator(".p-ava img").getAttribute("src")).toBe(avatar);
    expect((await commands(loaded, "profile_avatar")).map((call) => call.args)).toEqual([
      { url: "https://cdn.example/avatars/ezhik.png" },
    ]);

    const tiles = page.locator(".stat-tile .stat-number");
    await expect.poll(() => tiles.allTextContents()).toEqual(["1\u00a0480", "#37", "1,27", "37%", "1\u00a0125", "—", "7", "4"]);
    expect(await page.getByText(t.profile.mixMore(3)).count()).toBe(1);
    const matches = page.locator(".mix-table tr");
    expect(await matches.nth(1).locator(".mix-result").textContent()).toBe(`${t.profile.leftMatch}${t.profile.teamScore} 9 : 16`);
    expect(await matches.locator(".num").allTextContents()).toEqual(["+18", "\u221225", ""]);
    await shoot(loaded, "profile-overview");
    await expectClean(loaded);
    await page.close();
  });

  it("wears and takes off items, with every button closed while one runs", async () => {
    const loaded = await open({ ...member, equip: { hold: true } });
    const { page } = loaded;
    await navigate(page, t.nav.profile);
    await page.getByRole("tab", { name: t.profile.tabs.inventory }).click();
    const cards = page.locator(".inv-item");
    await expect.poll(() => cards.count()).toBe(5);
    expect(await page.locator(".segment").allTextContents()).toEqual([
      `${t.profile.filters.all} 5`,
      `${t.profile.filters.weapon} 2`,
      `${t.profile.filters.knife} 1`,
      `${t.profile.filters.player} 1`,
      `${t.profile.filters.music_kit} 1`,
    ]);
    expect(await cards.locator(".small").allTextContents()).toEqual([
      "легендарный · AK-47",
      "необычный · AK-47",
      "эпический · нож",
      "редкий · модель за CT",
      "обычный · музыкальный набор",
    ]);
    // A listed item cannot be worn.
    expect(await cards.nth(2).getByRole("button").count()).toBe(0);
    await shoot(loaded, "profile-inventory");

    await cards.nth(1).getByRole("button", { name: t.profile.equip }).click();
    await expect.poll(() => page.locator(".inv-wear:disabled").count()).toBe(4);
    await loaded.release("equip", { ok: null });
    await expect.poll(() => page.locator(".inv-wear:disabled").count()).toBe(0);
    expect(await commands(loaded, "inventory")).toHaveLength(2);

    await loaded.setAnswer("equip", { ok: null });
    await cards.nth(3).getByRole("button", { name: t.profile.unequip }).click();
    await expect.poll(async () => (await commands(loaded, "equip")).map((call) => call.args)).toEqual([
      { slot: "ak47", ownedId: items[1]?.id },
      { slot: "player_ct", ownedId: null },
    ]);

    await loaded.setAnswer("equip", { fail: "API ответил 500 Internal Server Error" });
    await cards.nth(4).getByRole("button", { name: t.profile.equip }).click();
    await expect.poll(() => page.getByRole("alert").textContent()).toBe(t.profile.equipFailed);
    expect(await cards.count()).toBe(5);

    await page.getByRole("button", { name: `${t.profile.filters.knife} 1` }).click();
    expect(await cards.locator(".inv-name").allTextContents()).toEqual(["Нож | Гадюка"]);
    await expectClean(loaded);
    await page.close();
  });

  it("shows the wallet and signs out", async () => {
    const loaded = await open({ ...member, logout: { ok: null } });
    const { page } = loaded;
    await navigate(page, t.nav.profile);
    await page.getByRole("tab", { name: t.profile.tabs.wallet }).click();
    await expect.poll(() => page.locator(".profile-premium").textContent()).toBe(t.profile.premiumUntil("30 июня"));
    expect(await page.getByRole("button", { name: t.profile.extend }).count()).toBe(1);
    await shoot(loaded, "profile-wallet");

    await page.getByRole("button", { name: t.profile.topUp }).click();
    await loaded.setAnswer("account", { ok: null });
    await page.getByRole("button", { name: t.profile.logout }).click();
    await expect.poll(() => page.getByRole("heading", { name: t.profile.guestTitle }).count()).toBe(1);
    expect((await commands(loaded, "open_site")).map((call) => call.args)).toEqual([{ page: "balance" }]);
    expect(await commands(loaded, "logout")).toHaveLength(1);
    await expectClean(loaded);
    await page.close();
  });
});
