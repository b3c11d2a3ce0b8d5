/*
 * The launch button, the launch area and the launcher update banner in chromium against the
 * fake bridge: every state of the button, a build job's progress and failure, and a launcher
 * update offered and installed.
 */
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { t } from "../src/dictionary/dictionary";
import type { LoadedPage } from "./harness";
import { commands, expectClean, navigate, open, shoot, startScreens } from "./screens";

startScreens();

const dir = "/home/player/BRENVO/CS 1.6";
const noBuild = { dir, installed: null, available: null, job: null, progress: null, error: null, running: false };
const installed = { ...noBuild, installed: { version: "1.4.2", channel: "stable" } };
const mib = 1024 * 1024;
// A machine without Steam's copy of the game: the build is the route.
const noSteam = { game_status: { ok: { steam_dir: null, cs: null } } };

const launchButton = (page: Page) => page.locator(".nav .launch-btn");
const caption = (page: Page) => page.locator(".nav .launch-caption");

async function expectButton(loaded: LoadedPage, label: string, enabled: boolean, captionText?: string): Promise<void> {
  const { page } = loaded;
  await expect.poll(() => launchButton(page).textContent()).toBe(label);
  expect(await launchButton(page).isEnabled()).toBe(enabled);
  if (captionText !== undefined) expect(await caption(page).textContent()).toBe(captionText);
}

async function goOffline(page: Page, offline: boolean): Promise<void> {
  await page.context().setOffline(offline);
  await page.evaluate((down) => window.dispatchEvent(new Event(down ? "offline" : "online")), offline);
}

describe("the launch button", () => {
  it("goes through every state the build and the game put it in", async () => {
    const loaded = await open({
      ...noSteam,
      build_status: { ok: noBuild },
      build_run: { ok: installed },
      play_menu: { fail: "файлы сборки изменены (2): нажмите «Проверить файлы» в Настройках" },
    });
    const { page } = loaded;
    await expectButton(loaded, t.launch.install, true, t.launch.missing);
    await expect.poll(() => page.locator(".launch-area").textContent()).toContain(t.launch.setup);

    await loaded.deliver("build", { ...noBuild, job: "install", progress: { downloaded: 512, total: 1024 } });
    await expectButton(loaded, t.build.jobs.install, false, "BRENVO");
    expect(await page.locator(".launch-percent").textContent()).toBe("50%");
    expect(await page.locator(".nav progress").evaluate((bar) => (bar as HTMLProgressElement).value)).toBe(50);
    await shoot(loaded, "launch-installing");

    await loaded.deliver("build", { ...installed, available: { version: "1.5.0", mandatory: true, download: 3 * mib } });
    await expectButton(loaded, t.launch.update, true, "BRENVO 1.4.2");
    await goOffline(page, true);
    await expectButton(loaded, t.launch.update, false);
    await goOffline(page, false);

    await loaded.deliver("build", installed);
    await expectButton(loaded, t.home.menu, true, `BRENVO 1.4.2 · ${t.launch.ready}`);
    expect(await launchButton(page).getAttribute("class")).not.toContain("btn-primary");
    await navigate(page, t.nav.servers);
    await expectButton(loaded, t.launch.launch, true);
    expect(await launchButton(page).getAttribute("class")).toContain("btn-primary");
    await goOffline(page, true);
    await expectButton(loaded, t.launch.offline, true);
    await goOffline(page, false);

    // Changed build files: no message, the button offers the repair.
    await launchButton(page).click();
    await expectButton(loaded, t.launch.repair, true);
    expect(await page.locator(".launch-error").count()).toBe(0);
    await expect.poll(() => page.locator(".launch-area").textContent()).toContain(t.launch.damaged);
    await launchButton(page).click();
    await expectButton(loaded, t.launch.launch, true);
    expect((await commands(loaded, "build_run")).map((call) => call.args)).toEqual([{ job: "repair" }]);

    await loaded.deliver("game", true);
    await expectButton(loaded, t.launch.running, false);
    await loaded.deliver("game", false);
    await loaded.deliver("build", { ...installed, job: "uninstall" });
    await expectButton(loaded, t.build.jobs.uninstall, false);
    await expectClean(loaded);
    await page.close();
  });

  it("starts the game to its menu and shows another failure under the button", async () => {
    const loaded = await open({ play_menu: { fail: "не удалось запустить hl.exe: нет файла" } });
    const { page } = loaded;
    await expectButton(loaded, t.home.menu, true, `Steam · ${t.launch.ready}`);
    await launchButton(page).click();
    await expect.poll(() => page.locator(".launch-error").textContent()).toBe(
      t.launch.failed("не удалось запустить hl.exe: нет файла"),
    );
    await expectButton(loaded, t.home.menu, true);
    expect(await commands(loaded, "play_menu")).toHaveLength(1);
    await expectClean(loaded);
    await page.close();
  });
});

describe("the launch area", () => {
  it("shows a job's progress, then its failure with the raw text under Подробнее", async () => {
    const loaded = await open({ ...noSteam, build_status: { ok: installed } });
    const { page } = loaded;
    await navigate(page, t.nav.servers);
    await loaded.deliver("build", { ...installed, job: "update", progress: { downloaded: 2 * mib, total: 8 * mib } });
    const area = page.locator(".launch-area");
    await expect.poll(() => area.locator(".build-job p").first().textContent()).toBe(`${t.build.jobs.update} Скачано 2.0 из 8.0 МБ`);
    expect(await area.locator("progress").evaluate((bar) => (bar as HTMLProgressElement).position)).toBe(0.25);
    await shoot(loaded, "launch-progress");

    await loaded.deliver("build", { ...installed, job: "update", progress: { downloaded: 0, total: 0 } });
    await expect.poll(() => area.locator(".build-job p").first().textContent()).toBe(t.build.jobs.update);
    expect(await area.locator("progress").evaluate((bar) => (bar as HTMLProgressElement).position)).toBe(-1);

    const raw = "files/ab12…: обрыв соединения после 3 попыток";
    await loaded.deliver("build", { ...installed, error: raw });
    const alert = area.getByRole("alert");
    await expect.poll(() => alert.locator("p").first().textContent()).toBe(t.build.errors.network);
    expect(await alert.getByText(raw).isVisible()).toBe(false);
    await alert.getByText(t.build.details).click();
    expect(await alert.getByText(raw).isVisible()).toBe(true);
    await shoot(loaded, "launch-failed");
    await expectClean(loaded);
    await page.close();
  });
});

describe("the launcher update", () => {
  const offer = { channel: "stable", version: "0.2.17", notes: "Исправлены пинги." };

  it("offers the update for the settings' channel and installs it with its progress", async () => {
    const loaded = await open({ update_info: { ok: offer }, install_update: { ok: null } });
    const { page } = loaded;
    const banner = page.locator(".update-banner");
    await expect.poll(() => banner.locator("p").first().textContent()).toBe(`${t.update.available("0.2.17")} Исправлены пинги.`);
    expect(await banner.getByText(t.update.restartHint).count()).toBe(1);
    await shoot(loaded, "update-offered");

    // An offer for the other channel is not shown.
    await loaded.deliver("update", { ...offer, channel: "beta" });
    await expect.poll(() => banner.count()).toBe(0);
    await loaded.deliver("update", offer);
    await banner.getByRole("button", { name: t.update.install }).click();
    await expect.poll(async () => (await commands(loaded, "install_update")).length).toBe(1);
    await expect.poll(() => banner.locator("p").first().textContent()).toBe(t.update.installing);
    await loaded.deliver("update-progress", { downloaded: mib, total: 2 * mib });
    await expect.poll(() => banner.locator("p").first().textContent()).toBe(`${t.update.installing} Скачано 1.0 из 2.0 МБ`);
    await loaded.deliver("update-progress", { downloaded: 3 * mib, total: null });
    await expect.poll(() => banner.locator("p").first().textContent()).toBe(`${t.update.installing} Скачано 3.0 МБ`);
    expect(await banner.getByRole("button", { name: t.update.install }).isDisabled()).toBe(true);
    await shoot(loaded, "update-installing");
    await expectClean(loaded);
    await page.close();
  });

  it("keeps the offer after a failed install, with its error and the button again", async () => {
    const loaded = await open({ update_info: { ok: offer }, install_update: { fail: "подпись обновления не сошлась" } });
    const { page } = loaded;
    const banner = page.locator(".update-banner");
    await banner.getByRole("button", { name: t.update.install }).click();
    await expect.poll(() => banner.getByText(t.update.failed("подпись обновления не сошлась")).count()).toBe(1);
    expect(await banner.getByRole("button", { name: t.update.install }).isEnabled()).toBe(true);
    await expectClean(loaded);
    await page.close();
  });
});
