/*
 * The servers screen in chromium against the fake bridge: pings from "ping" events, filters
 * kept across openings, sorting, promoted rows and flags, the password prompt and a server
 * whose address changed.
 */
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { t } from "../src/dictionary/dictionary";
import type { LoadedPage } from "./harness";
import { commands, expectClean, historyKey, ids, listing, navigate, open, pings, server, shoot, startScreens, storing } from "./screens";

startScreens();

const rows = (page: Page) => page.locator(".servers-list tbody tr");
const names = (page: Page) => rows(page).locator(".server-name .ellipsis").allTextContents();
// The cells of one row by column: name, mode, map, players, ping, country, actions.
const cell = (page: Page, row: number, column: number) => rows(page).nth(row).locator("td").nth(column);

async function openServers(loaded: LoadedPage): Promise<void> {
  await navigate(loaded.page, t.nav.servers);
  await expect.poll(() => rows(loaded.page).count()).toBeGreaterThan(0);
}

describe("the servers screen", () => {
  it("fills the pings from ping events, for the address each server has now", async () => {
    const loaded = await open({ request_pings: { ok: [] } });
    const { page } = loaded;
    await openServers(loaded);
    expect(await names(page)).toEqual([
      "BRENVO | Паблик #1 | Только даст",
      "BRENVO | Микс 5×5 — вечерние игры с друзьями и без",
      "CSDM Арена",
      "Клановый сервер [пароль]",
    ]);
    await expect.poll(async () => (await commands(loaded, "request_pings")).length).toBe(1);
    expect(((await commands(loaded, "request_pings"))[0]?.args.ids as string[]).sort()).toEqual(Object.values(ids).filter((id) => id !== ids.gone).sort());
    expect(await cell(page, 0, 4).textContent()).toBe("…");

    // One result is for an address the server no longer has.
    const moved = { id: ids.locked, address: "91.200.1.99:27015", ms: 5 };
    await loaded.deliver("ping", [...pings.slice(0, 3), moved]);
    await expect.poll(() => cell(page, 0, 4).textContent()).toBe("24");
    expect(await cell(page, 1, 4).textContent()).toBe("87");
    expect(await cell(page, 2, 4).textContent()).toBe("—");
    expect(await rows(page).nth(2).locator(".server-address").textContent()).toBe(`91.200.1.2:27015 · ${t.servers.noPing}`);
    expect(await cell(page, 3, 4).textContent()).toBe("…");
    expect(await page.locator(".stat-tile").nth(3).textContent()).toBe(`${t.servers.stats.ping}24 мсBRENVO | Паблик #1 | Только даст`);
    // An empty pass changes nothing.
    await loaded.deliver("ping", []);
    expect(await cell(page, 0, 4).textContent()).toBe("24");
    expect(await page.locator(".screen-header-note").textContent()).toMatch(/^Серверов: 4 · Обновлено в \d\d:\d\d:\d\d$/);
    await expectClean(loaded);
    await page.close();
  });

  it("filters, sorts and keeps the filters but the search for the next opening", async () => {
    const loaded = await open();
    const { page } = loaded;
    await openServers(loaded);
    await page.getByLabel(t.servers.notFull).check();
    expect(await names(page)).toEqual(["BRENVO | Паблик #1 | Только даст", "CSDM Арена", "Клановый сервер [пароль]"]);
    await page.getByLabel(t.servers.columns.mode).selectOption("csdm");
    expect(await names(page)).toEqual(["CSDM Арена"]);
    expect(await page.locator(".screen-header-note").textContent()).toMatch(/^Показано 1 из 4/);
    await page.getByLabel(t.servers.columns.mode).selectOption("");
    // Russian collation puts Cyrillic names before Latin ones.
    await page.getByLabel(t.servers.sort).selectOption("name");
    expect(await names(page)).toEqual(["Клановый сервер [пароль]", "BRENVO | Паблик #1 | Только даст", "CSDM Арена"]);
    await page.getByLabel(t.servers.sort).selectOption("map");
    expect(await names(page)).toEqual(["CSDM Арена", "BRENVO | Паблик #1 | Только даст", "Клановый сервер [пароль]"]);

    // A port number finds every server on it.
    await page.getByLabel(t.servers.search).fill("27016");
    await expect.poll(() => page.getByText(t.servers.nothingFound).count()).toBe(1);
    await page.getByLabel(t.servers.notFull).uncheck();
    expect(await names(page)).toEqual(["BRENVO | Микс 5×5 — вечерние игры с друзьями и без"]);
    await page.getByLabel(t.servers.notFull).check();
    expect(JSON.parse((await page.evaluate(() => localStorage.getItem("brenvo-server-filters-v1"))) ?? "null")).toEqual({
      sort: "map",
      not_full: true,
    });

    await navigate(page, t.nav.home);
    await openServers(loaded);
    expect(await page.getByLabel(t.servers.search).inputValue()).toBe("");
    expect(await page.getByLabel(t.servers.notFull).isChecked()).toBe(true);
    expect(await page.getByLabel(t.servers.sort).inputValue()).toBe("map");
    await page.getByRole("button", { name: t.servers.reset }).click();
    expect(await page.getByLabel(t.servers.notFull).isChecked()).toBe(false);
    expect(await page.getByLabel(t.servers.sort).inputValue()).toBe("map");
    expect(await page.getByRole("button", { name: t.servers.reset }).count()).toBe(0);
    await expectClean(loaded);
    await page.close();
  });

  it("puts promoted rows first, marks them, and draws flags or codes, a broken code too", async () => {
    const promoted = [
      ...listing,
      server("aa000000-0000-4000-8000-000000000001", "Промо сервер с очень длинным названием, которое не помещается в строку", {
        ip: "46.1.2.3",
        country: "DE",
        players: 1,
        promotion: { top: 1, mode_top: null, highlight: false },
      }),
      server("aa000000-0000-4000-8000-000000000002", "Выделенный сервер", {
        ip: "46.1.2.4",
        country: "1x",
        mode: "zombie",
        promotion: { top: null, mode_top: null, highlight: true },
      }),
      server("aa000000-0000-4000-8000-000000000003", "Сервер из США", { ip: "46.1.2.5", country: "us", mode: null }),
    ];
    const visits = [{ id: ids.mix, hostname: "Микс", kind: "steam", at: Date.UTC(2025, 2, 1) }];
    const loaded = await open({ fetch_listing: { ok: { status: "updated", items: promoted } } }, storing({ [historyKey(null)]: visits }));
    const { page } = loaded;
    await openServers(loaded);
    expect((await names(page))[0]).toBe("Промо сервер с очень длинным названием, которое не помещается в строку");
    expect(await rows(page).nth(0).getAttribute("class")).toBe("server-row-promoted");
    expect(await rows(page).nth(0).locator(".server-mark").textContent()).toBe(t.servers.ad);
    const lit = rows(page).filter({ hasText: "Выделенный сервер" });
    expect(await lit.getAttribute("class")).toBe("server-row-highlight");
    expect(await lit.locator(".server-mark").textContent()).toBe(t.servers.highlighted);
    expect(await lit.locator(".flag-code").textContent()).toBe("1X");
    expect(await lit.locator("td").nth(1).textContent()).toBe("zombie");
    expect(await rows(page).filter({ hasText: "Сервер из США" }).locator(".flag-code").getAttribute("title")).toMatch(/Штаты/);
    expect(await rows(page).nth(1).locator("svg.flag").getAttribute("aria-label")).toBe("Россия");
    // The last visit was a Steam one, to a full server.
    const last = page.locator(".last-server");
    expect(await last.locator(".hero-label").textContent()).toBe(t.servers.resumeSteam);
    expect(await last.textContent()).toContain(`de_inferno · 10 / 10 · ${t.servers.full}`);
    await shoot(loaded, "servers");
    await expectClean(loaded);
    await page.close();
  });

  it("asks for a password and joins with it and the address shown", async () => {
    const loaded = await open({ play: { ok: "build" } });
    const { page } = loaded;
    await openServers(loaded);
    const locked = rows(page).filter({ hasText: "Клановый сервер [пароль]" });
    expect(await locked.getByRole("button", { name: t.servers.play }).getAttribute("title")).toBe(t.servers.withPassword);
    await locked.getByRole("button", { name: t.servers.play }).click();
    const prompt = page.getByRole("dialog", { name: t.play.passwordTitle });
    await expect.poll(() => prompt.count()).toBe(1);
    expect(await prompt.getByRole("button", { name: t.play.connect }).isDisabled()).toBe(true);
    await page.keyboard.press("Escape");
    expect(await prompt.count()).toBe(0);

    await locked.getByRole("button", { name: t.servers.play }).click();
    await prompt.getByLabel(t.play.passwordTitle).fill("clan-2025");
    await shoot(loaded, "password-prompt");
    await prompt.getByRole("button", { name: t.play.connect }).click();
    await expect.poll(async () => (await commands(loaded, "play")).map((call) => call.args)).toEqual([
      { id: ids.locked, password: "clan-2025", expectedAddress: "91.200.1.3:27015" },
    ]);
    expect(await prompt.count()).toBe(0);
    await expectClean(loaded);
    await page.close();
  });

  it("says so when the server's address changed behind the row", async () => {
    const loaded = await open({ play: { fail: "server_changed" } });
    const { page } = loaded;
    await openServers(loaded);
    await rows(page).nth(0).getByRole("button", { name: t.servers.play }).click();
    await expect.poll(() => page.getByRole("alert").textContent()).toBe(t.servers.changed);
    expect((await commands(loaded, "play")).map((call) => call.args)).toEqual([
      { id: ids.pub, password: null, expectedAddress: "185.10.20.30:27015" },
    ]);
    await expectClean(loaded);
    await page.close();
  });
});
