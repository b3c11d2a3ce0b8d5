/*
 * What the screen tests share: the built page in chromium against the fake bridge, a machine
 * with Steam's copy of the game and four listed servers, and screenshots at the usual and the
 * smallest window size with a check that nothing sticks out sideways.
 */
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, expect, inject } from "vitest";
import { startChromium } from "../tools/chromium.mjs";
import { artifactsDir, openPage, serve, type Answer, type LoadedPage, type Site } from "./harness";

let browser: Awaited<ReturnType<typeof startChromium>>;
let site: Site;

/** Starts chromium and serves the built page for the test file that calls it. */
export function startScreens(): void {
  beforeAll(async () => {
    site = await serve(inject("pageDir"));
    browser = await startChromium();
  });
  afterAll(async () => {
    await browser?.close();
    await site?.close();
  });
}

export const ids = {
  pub: "3f2504e0-4f89-11d3-9a0c-0305e82c3301",
  mix: "9b2d1c4e-2f3a-4b5c-8d6e-7f8091a2b3c4",
  dm: "c1d2e3f4-a5b6-4c7d-8e9f-0a1b2c3d4e5f",
  locked: "5e6f7a8b-9c0d-4e1f-a2b3-c4d5e6f7a8b9",
  gone: "0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0",
};
export const player = { id: "7c9e6679-7425-40de-944b-e07fc1f90ae7", display_name: "Ёжик_в_тумане", avatar_url: null };

export function server(id: string, hostname: string, fields: Record<string, unknown>) {
  return {
    id,
    ip: "185.10.20.30",
    port: 27015,
    hostname,
    mode: "public",
    map: "de_dust2",
    players: 0,
    max: 32,
    country: "RU",
    password: false,
    promotion: null,
    ...fields,
  };
}

export const listing = [
  server(ids.pub, "BRENVO | Паблик #1 | Только даст", { players: 27, brenvo: true }),
  server(ids.mix, "BRENVO | Микс 5×5 — вечерние игры с друзьями и без", { port: 27016, mode: "mix", map: "de_inferno", players: 10, max: 10 }),
  server(ids.dm, "CSDM Арена", { ip: "91.200.1.2", mode: "csdm", map: "aim_map", players: 6, max: 20 }),
  server(ids.locked, "Клановый сервер [пароль]", { ip: "91.200.1.3", mode: "war", map: "de_nuke", players: 3, max: 12, password: true }),
];

export const pings = [
  { id: ids.pub, address: "185.10.20.30:27015", ms: 24 },
  { id: ids.mix, address: "185.10.20.30:27016", ms: 87 },
  { id: ids.dm, address: "91.200.1.2:27015", ms: null },
  { id: ids.locked, address: "91.200.1.3:27015", ms: 143 },
];

export const settings = {
  telemetry: true,
  close_to_tray: true,
  message_alerts: false,
  channel: "stable",
  game: "auto",
  last_server_id: null,
  build_dir: null,
  download_limit_mbps: 0,
  build_full_check_at: 0,
  play_choice_done: true,
  stretch_aspect: false,
  launch_custom: "-noforcemparms -noforcemaccel -nojoy",
  launch_freq: 0,
  build_resolution_pending: false,
};

// A machine with Steam's copy of the game installed and no build.
export function answers(extra: Record<string, Answer> = {}): Record<string, Answer> {
  return {
    app_info: { ok: { startup: null, version: "0.2.16", api_url: "https://api.example/v1", updates: true } },
    get_settings: { ok: settings },
    account: { ok: null },
    local_favorites: { ok: [] },
    game_running: { ok: false },
    fetch_listing: { ok: { status: "updated", items: listing } },
    request_pings: { ok: pings },
    game_status: { ok: { steam_dir: "/steam", cs: { dir: "/steam/cstrike", branch: null, legacy: false, installed: true } } },
    build_status: {
      ok: { dir: "/home/player/BRENVO/CS 1.6", installed: null, available: null, job: null, progress: null, error: null, running: false },
    },
    update_info: { ok: null },
    take_pending_link: { ok: null },
    steam_favorites: { ok: { account: null, steam_running: false, in_steam: [] } },
    report_error: { ok: null },
    ...extra,
  };
}

export const historyKey = (accountId: string | null) =>
  accountId === null ? "brenvo.history.v1.guest" : `brenvo.history.v1.account.${accountId}`;

/** Stores values in the page's local storage before its scripts run. */
export function storing(values: Record<string, unknown>) {
  return async (page: Page) => {
    await page.addInitScript((entries) => {
      for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, JSON.stringify(value));
    }, values);
  };
}

// The browser profile lives for the whole file: each page starts with empty local storage.
export function open(extra: Record<string, Answer> = {}, prepare?: (page: Page) => Promise<void>): Promise<LoadedPage> {
  return openPage(browser.context, `${site.origin}/`, answers(extra), {
    prepare: async (page) => {
      await page.addInitScript(() => localStorage.clear());
      await prepare?.(page);
    },
  });
}

/** Opens a screen from the navigation column. */
export function navigate(page: Page, label: string): Promise<void> {
  return page.getByRole("navigation").getByRole("button", { name: label, exact: true }).click();
}

export async function commands(loaded: LoadedPage, command: string) {
  return (await loaded.calls()).filter((call) => call.command === command);
}

export const sizes = [
  { width: 1100, height: 700 },
  { width: 760, height: 360 },
];

/** Screenshots at both sizes; at each, nothing may stick out sideways. */
export async function shoot(loaded: LoadedPage, name: string): Promise<void> {
  const { page } = loaded;
  for (const size of sizes) {
    await page.setViewportSize(size);
    await page.evaluate(() => document.fonts.ready);
    const overflow = await page.evaluate(() => {
      const main = document.querySelector(".main");
      const nav = document.querySelector(".nav");
      const wide = (element: Element | null) => (element === null ? 0 : element.scrollWidth - element.clientWidth);
      const tables = [...document.querySelectorAll(".table-scroll")].map(wide);
      return { page: document.documentElement.scrollWidth - window.innerWidth, main: wide(main), nav: wide(nav), tables };
    });
    expect(overflow, `${name} at ${size.width}×${size.height}`).toEqual({
      page: 0,
      main: 0,
      nav: 0,
      tables: overflow.tables.map(() => 0),
    });
    writeFileSync(join(artifactsDir(), `page-${name}-${size.width}x${size.height}.png`), await page.screenshot());
  }
  await page.setViewportSize(sizes[0] ?? { width: 1100, height: 700 });
}

/** The page ran clean: no policy refusal, no request outside, no script error. */
export async function expectClean(loaded: LoadedPage): Promise<void> {
  expect(await loaded.violations()).toEqual([]);
  expect(loaded.outside).toEqual([]);
  expect(loaded.consoleErrors).toEqual([]);
}

