import { launcher, render, steamReady, unmount } from "../../testing/fakeLauncher";
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { LauncherProfile } from "../../records/types";
import { AppStateProvider } from "../../state";
import { flush } from "../../state/testing";
import { ownedItem } from "../../testing/records";
import { Profile } from "./Profile";

const me = { id: "7c9e6679-7425-40de-944b-e07fc1f90ae7", display_name: "Ёжик", avatar_url: null };

function launcherProfile(fields: Partial<LauncherProfile> = {}): LauncherProfile {
  return {
    account: { display_name: "Ёжик", created_at: "2023-04-12T09:00:00Z", steam_linked: false },
    premium: { active: false, until: null },
    wallet: { balance_kop: 0, coins: 0 },
    stats: null,
    mix: null,
    ...fields,
  };
}

const screen = () =>
  render(
    <AppStateProvider>
      <Profile />
    </AppStateProvider>,
  );
const text = (view: HTMLElement) => view.textContent ?? "";
const button = (view: HTMLElement, label: string) =>
  [...view.querySelectorAll<HTMLButtonElement>("button")].find((candidate) => candidate.textContent === label);

async function click(target: HTMLElement | undefined) {
  if (target === undefined) throw new Error("nothing to click");
  await act(async () => target.click());
  await act(flush);
}

beforeEach(() => {
  launcher.reset();
  steamReady();
  launcher.answers.account = () => me;
  launcher.answers.profile_avatar = () => null;
});
afterEach(unmount);

describe("the profile screen", () => {
  it("turns into the sign-in when the profile answers nobody and the account then reads so", async () => {
    let signedIn = true;
    launcher.answers.account = () => (signedIn ? me : null);
    launcher.answers.profile = () => {
      signedIn = false;
      return null;
    };
    const view = await screen();
    await act(flush);
    expect(launcher.called("account")).toHaveLength(2);
    expect(text(view)).toContain("Войдите в аккаунт BRENVO");
  });

  it("asks once more on Повторить after a failure, and takes a record it cannot read for one", async () => {
    const answers: unknown[] = [{ account: null }, launcherProfile()];
    launcher.answers.profile = () => answers.shift();
    const view = await screen();
    expect(text(view)).toContain("Не удалось загрузить профиль. Проверьте интернет и попробуйте ещё раз.");
    await click(button(view, "Повторить"));
    expect(view.querySelector(".profile-name")?.textContent).toBe("Ёжик");
    expect(launcher.called("profile")).toHaveLength(2);
  });

  it.each<[string, LauncherProfile["premium"], string, string | null]>([
    ["lifetime premium, whatever its end", { active: true, lifetime: true, until: "2031-06-30T12:00:00Z" }, "Бессрочный премиум", null],
    ["premium with its end", { active: true, until: "2031-06-30T12:00:00Z" }, "★ Премиум до 30 июня", "Продлить на сайте"],
    ["no premium", { active: false, until: null }, "Премиум — на сайте", "Купить на сайте"],
  ])("shows %s in the header and the wallet", async (_, premium, badge, walletLink) => {
    launcher.answers.profile = () => launcherProfile({ premium });
    launcher.answers.open_site = () => null;
    const view = await screen();
    expect(view.querySelector(".profile-name-row")?.textContent).toBe(`Ёжик${badge}`);
    await click(button(view, "Кошелёк"));
    const links = [...view.querySelectorAll(".profile-grid .site-link")].map((link) => link.textContent);
    const premiumLinks = links.filter((link) => link === "Продлить на сайте" || link === "Купить на сайте");
    expect(premiumLinks).toEqual(walletLink === null ? [] : [walletLink]);
  });

  it("counts the matches still needed for a place, never below 0, and shows a left match as lost", async () => {
    launcher.answers.profile = () =>
      launcherProfile({
        mix: {
          rating: 1000,
          place: null,
          total: 50,
          matches: 12,
          wins: 0,
          min_matches: 10,
          recent: [
            { match_id: "m1", map: "de_nuke", ended_at: "2025-01-05T20:00:00Z", result: "win", left: true, score_us: 16, score_them: 4, delta: 0 },
          ],
        },
      });
    const view = await screen();
    expect(text(view)).toContain("ещё 0 до рейтинга");
    const result = view.querySelector(".mix-result");
    expect(result?.textContent).toBe("Поражение за выходСчёт команд 16 : 4");
    expect(result?.classList.contains("mix-win")).toBe(false);
    expect(view.querySelector(".mix-table .num")?.textContent).toBe("0");
  });

  it("asks Steam to be linked, and shows the public statistics once there are some", async () => {
    launcher.answers.profile = () => launcherProfile();
    const view = await screen();
    expect(text(view)).toContain("Привязать Steam на сайте");
    await unmount();
    launcher.answers.profile = () =>
      launcherProfile({
        account: { display_name: "Ёжик", created_at: "2023-04-12T09:00:00Z", steam_linked: true },
        stats: { ...statsOf(0, 0), place: null },
      });
    const shown = await screen();
    const tiles = [...shown.querySelectorAll(".stat-tile")].map((tile) => tile.textContent);
    expect(tiles).toEqual(["Рейтинг1\u00a0000", "Место—пока не в топе", "У / С0,00", "В голову—"]);
  });
});

function statsOf(kills: number, deaths: number) {
  return {
    steam_id: "1",
    name: "ezhik",
    rating: 1000,
    kills,
    deaths,
    assists: 0,
    headshots: 0,
    duels: 0,
    plants: 0,
    defuses: 0,
    rounds_won: 0,
    place: 3,
    first_seen_at: "2024-01-01T00:00:00Z",
    last_played_at: null,
    premium: false,
    steam: true,
    total: 10,
    min_duels: 10,
    active_days: 30,
  };
}

describe("the inventory tab", () => {
  it("takes off with no owned id in the item's slot, and wears with its own id", async () => {
    launcher.answers.profile = () => launcherProfile();
    launcher.answers.inventory = () => ({
      items: [
        ownedItem("a", { kind: "player", weapon: null, team: "ct" }, { equipped: true }),
        ownedItem("b", { weapon: "knife" }),
        ownedItem("c", {}, { listed: true }),
      ],
    });
    launcher.answers.equip = () => null;
    const view = await screen();
    await click(button(view, "Инвентарь"));
    const cards = [...view.querySelectorAll<HTMLElement>(".inv-item")];
    expect(cards[2]?.querySelector("button")).toBeNull();
    await click(cards[0]?.querySelector("button") ?? undefined);
    await click([...view.querySelectorAll<HTMLElement>(".inv-item")][1]?.querySelector("button") ?? undefined);
    expect(launcher.called("equip").map((call) => call.args)).toEqual([
      { slot: "player_ct", ownedId: null },
      { slot: "knife", ownedId: "b" },
    ]);
    expect(launcher.called("inventory")).toHaveLength(3);
  });

  it("keeps the items shown when a later read fails", async () => {
    launcher.answers.profile = () => launcherProfile();
    const reads: Array<() => unknown> = [
      () => ({ items: [ownedItem("a", {})] }),
      () => {
        throw "сеть: error sending request";
      },
    ];
    launcher.answers.inventory = () => reads.shift()?.();
    launcher.answers.equip = () => null;
    const view = await screen();
    await click(button(view, "Инвентарь"));
    await click(button(view, "Надеть"));
    expect(view.querySelector('[role="alert"]')?.textContent).toBe("Не удалось загрузить профиль. Проверьте интернет и попробуйте ещё раз.");
    expect(view.querySelectorAll(".inv-item")).toHaveLength(1);
  });

  it("says so when there are no items", async () => {
    launcher.answers.profile = () => launcherProfile();
    launcher.answers.inventory = () => ({ items: [] });
    const view = await screen();
    await click(button(view, "Инвентарь"));
    expect(text(view)).toContain("Предметов пока нет.");
    expect(button(view, "Все 0")).toBeDefined();
  });
});
