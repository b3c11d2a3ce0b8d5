/*
 * The settings screen and the onboarding in chromium against the fake bridge: each control
 * saving its own patch, the diagnostics with the support report, and the first-run choice of
 * how to play with the install it starts.
 */
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { t } from "../src/dictionary/dictionary";
import type { Answer } from "./harness";
import { commands, expectClean, navigate, open, settings, shoot, startScreens } from "./screens";

startScreens();

const dir = "/home/player/BRENVO/CS 1.6";
const noBuild = { dir, installed: null, available: null, job: null, progress: null, error: null, running: false };
const installed = { ...noBuild, installed: { version: "1.4.2", channel: "stable" } };
const noSteam = { game_status: { ok: { steam_dir: null, cs: null } } };

// A machine with Steam's copy of the game and the build, as the settings screen shows it.
const settingsAnswers: Record<string, Answer> = {
  app_info: {
    ok: { startup: { setup_ms: 840, interface_ms: 2310 }, version: "0.2.16", api_url: "https://api.example/v1", updates: true },
  },
  build_status: { ok: installed },
  monitor_info: { ok: { width: 2560, height: 1440, freq: 165, rates: [60, 120, 144, 165] } },
  shortcuts_exist: { ok: true },
  create_shortcuts: { ok: null },
  reset_resolution: { ok: null },
  set_settings: { ok: settings },
  check_update: { ok: null },
  check_services: { ok: { api: "ok", cdn: "missing", free_bytes: 54 * 2 ** 30 } },
};

async function openSettings(extra: Record<string, Answer> = {}) {
  const loaded = await open({ ...settingsAnswers, ...extra });
  await navigate(loaded.page, t.nav.settings);
  await expect.poll(() => loaded.page.getByRole("heading", { name: t.settings.title, exact: true }).count()).toBe(1);
  return loaded;
}

const patches = async (loaded: Awaited<ReturnType<typeof open>>) =>
  (await commands(loaded, "set_settings")).map((call) => call.args.value);

describe("the settings screen", () => {
  it("sends each control's own patch to set_settings", async () => {
    const loaded = await openSettings();
    const { page } = loaded;
    const card = page.locator(".build-card");
    const frequency = card.getByRole("combobox", { name: t.settings.freq });
    await expect.poll(() => frequency.locator("option").allTextContents()).toEqual([
      "Авто — 165 Гц",
      "165 Гц",
      "144 Гц",
      "120 Гц",
      "60 Гц",
      t.settings.freqOff,
    ]);
    expect(await card.getByText(t.settings.freqHint(2560, 1440, 165)).count()).toBe(1);
    await expect.poll(() => card.getByRole("button", { name: t.settings.shortcutsUpdate, exact: true }).isEnabled()).toBe(true);
    await shoot(loaded, "settings");

    await page.getByRole("radio", { name: new RegExp(t.settings.playBuild) }).click();
    await page.getByRole("switch", { name: t.settings.closeToTray }).click();
    await frequency.selectOption("144");
    await card.getByRole("switch", { name: t.settings.stretch }).click();
    const options = card.getByRole("textbox", { name: t.settings.launchParams });
    await options.fill("  -noforcemparms -noforcemaccel -nojoy  ");
    await options.blur();
    await options.fill("-novid -nojoy ");
    await options.blur();
    await card.getByRole("combobox", { name: t.build.limit }).selectOption("25");
    await card.getByRole("combobox", { name: t.settings.channel }).selectOption("beta");
    await expect.poll(() => patches(loaded)).toEqual([
      { game: "build" },
      { close_to_tray: false },
      { launch_freq: 144 },
      { stretch_aspect: true },
      { launch_custom: "-novid -nojoy" },
      { download_limit_mbps: 25 },
      { channel: "beta" },
    ]);
    // A new channel: the launcher looks for its own update there.
    await expect.poll(async () => (await commands(loaded, "check_update")).length).toBe(1);

    await card.getByRole("button", { name: t.settings.shortcutsUpdate, exact: true }).click();
    await expect.poll(() => card.getByRole("button", { name: t.settings.shortcutsDone }).isDisabled()).toBe(true);
    await card.getByRole("button", { name: t.settings.resolutionReset }).click();
    await expect.poll(() => card.getByText(t.settings.resolutionDone).count()).toBe(1);
    expect(await commands(loaded, "create_shortcuts")).toHaveLength(1);
    expect(await commands(loaded, "reset_resolution")).toHaveLength(1);
    await expectClean(loaded);
    await page.close();
  });

  it("saves the default start options without saving the edit first", async () => {
    const loaded = await openSettings({ get_settings: { ok: { ...settings, launch_custom: "-dev" } } });
    const { page } = loaded;
    const options = page.getByRole("textbox", { name: t.settings.launchParams });
    await options.fill("-dev -console");
    await page.getByRole("button", { name: t.settings.launchParamsReset }).click();
    await options.blur();
    await expect.poll(() => patches(loaded)).toEqual([{ launch_custom: "-noforcemparms -noforcemaccel -nojoy" }]);
    await page.close();
  });

  it("shows a failed save at the top and keeps the saved value", async () => {
    const loaded = await openSettings({ set_settings: { fail: "settings.json: нет места на диске" } });
    const { page } = loaded;
    const telemetry = page.getByRole("switch", { name: t.settings.telemetry });
    await telemetry.click();
    await expect.poll(() => page.getByRole("alert").first().textContent()).toBe(
      t.settings.saveFailed("settings.json: нет места на диске"),
    );
    expect(await telemetry.isChecked()).toBe(true);
    expect(await commands(loaded, "check_update")).toHaveLength(0);
    await expectClean(loaded);
    await page.close();
  });

  it("checks the services and shows them in the support report", async () => {
    const loaded = await openSettings();
    const { page } = loaded;
    const block = page.locator(".diagnostics");
    await block.getByText("Диагностика и восстановление").click();
    await expect.poll(() => block.getByText("Запуск до настройки окна — 840 мс.", { exact: false }).count()).toBe(1);
    const report = () => block.locator(".support-report").textContent().then((text) => JSON.parse(text ?? ""));
    expect(await report()).toEqual({
      launcher: "0.2.16",
      setupSeconds: "<1",
      interfaceSeconds: "1–3",
      installed: true,
      client: "1.4.2",
      channel: "stable",
      update: null,
      running: false,
      busy: false,
      error: null,
    });
    await block.getByRole("button", { name: "Проверить сервисы и диск" }).click();
    await expect.poll(() => block.locator(".diagnostics-results li").allTextContents()).toEqual([
      "API каталога — доступен",
      "CDN — нет сборки в выбранном канале",
      "Свободно на диске игры — 54.00 ГиБ",
    ]);
    expect(await report()).toMatchObject({ api: "ok", cdn: "missing", freeGiB: "10+", error: null });
    await shoot(loaded, "settings-diagnostics");
    await expectClean(loaded);
    await page.close();
  });
});

const firstRun = { ...settings, play_choice_done: false };

async function expectOnboarding(page: Page, heading: string): Promise<void> {
  await expect.poll(() => page.getByRole("heading", { name: heading }).count()).toBe(1);
  expect(await page.getByRole("navigation").count()).toBe(0);
}

describe("the onboarding", () => {
  it("holds a first run until the build is chosen, then installs it without shortcuts", async () => {
    const loaded = await open({
      get_settings: { ok: firstRun },
      set_settings: { ok: { ...firstRun, game: "build", play_choice_done: true } },
      build_run: { ok: { ...noBuild, job: "install" } },
      create_shortcuts: { ok: null },
    });
    const { page } = loaded;
    await expectOnboarding(page, t.welcome.title);
    const build = page.getByRole("button", { name: t.welcome.build, exact: true });
    expect(await build.getAttribute("aria-pressed")).toBe("true");
    expect(await page.getByText(t.welcome.buildNote).count()).toBe(1);
    expect(await page.getByText(dir).count()).toBe(1);
    await shoot(loaded, "onboarding");

    await page.getByRole("button", { name: t.welcome.steam }).click();
    await expect.poll(() => page.getByText(t.welcome.steamFound).count()).toBe(1);
    expect(await page.getByRole("button", { name: t.welcome.useSteam }).isEnabled()).toBe(true);
    await shoot(loaded, "onboarding-steam");

    await build.click();
    await page.getByRole("switch", { name: t.welcome.shortcut }).click();
    await page.getByRole("button", { name: t.welcome.install }).click();
    await expect.poll(() => page.getByRole("heading", { name: t.servers.title, exact: true }).count()).toBe(1);
    expect(await patches(loaded)).toEqual([{ game: "build", play_choice_done: true }]);
    expect((await commands(loaded, "build_run")).map((call) => call.args)).toEqual([{ job: "install" }]);
    // The install ends; the switch was off, so no shortcut is made.
    await loaded.deliver("build", installed);
    await expect.poll(() => page.locator(".nav .launch-caption").textContent()).toBe(`BRENVO 1.4.2 · ${t.launch.ready}`);
    expect(await commands(loaded, "create_shortcuts")).toHaveLength(0);
    await expectClean(loaded);
    await page.close();
  });

  it("puts the choice off with play_choice_done alone", async () => {
    const loaded = await open({
      ...noSteam,
      get_settings: { ok: firstRun },
      set_settings: { ok: { ...firstRun, play_choice_done: true } },
    });
    const { page } = loaded;
    await expectOnboarding(page, t.welcome.setup);
    expect(await page.getByRole("button", { name: t.welcome.steam }).count()).toBe(0);
    await page.getByRole("button", { name: t.welcome.later }).click();
    await expect.poll(() => page.getByRole("heading", { name: t.servers.title, exact: true }).count()).toBe(1);
    expect(await patches(loaded)).toEqual([{ play_choice_done: true }]);
    expect(await commands(loaded, "build_run")).toHaveLength(0);
    await expectClean(loaded);
    await page.close();
  });

  it("opens again from the launch button and keeps a failed save on screen", async () => {
    const loaded = await open({ ...noSteam, set_settings: { fail: "settings.json: отказано в доступе" } });
    const { page } = loaded;
    await page.locator(".nav .launch-btn").getByText(t.launch.install).click();
    await expectOnboarding(page, t.welcome.setup);
    await page.getByRole("button", { name: t.welcome.install }).click();
    await expect.poll(() => page.getByRole("alert").textContent()).toBe(t.settings.saveFailed("settings.json: отказано в доступе"));
    expect(await page.getByRole("button", { name: t.welcome.install }).isEnabled()).toBe(true);
    expect(await commands(loaded, "build_run")).toHaveLength(0);
    await expectClean(loaded);
    await page.close();
  });
});
