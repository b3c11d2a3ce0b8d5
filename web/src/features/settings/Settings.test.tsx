import { launcher, noBuild, render, settings, steamReady, unmount } from "../../testing/fakeLauncher";
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { GameStatus, Settings as SettingsRecord } from "../../bridge";
import { AppStateProvider } from "../../state";
import { flush } from "../../state/testing";
import { Settings } from "./Settings";

const installed = { version: "1.4.2", channel: "stable" };
const steamGame = (cs: Partial<NonNullable<GameStatus["cs"]>> | null): GameStatus => ({
  steam_dir: "/steam",
  cs: cs === null ? null : { dir: "/steam/cs", branch: null, legacy: false, installed: true, ...cs },
});

function machine(prefs: Partial<SettingsRecord> = {}, game: GameStatus | null = steamGame({})) {
  let saved: SettingsRecord = { ...settings, launch_custom: "-dev", ...prefs };
  launcher.answers.get_settings = () => saved;
  launcher.answers.set_settings = ({ value }) => (saved = { ...saved, ...(value as Partial<SettingsRecord>) });
  launcher.answers.game_status = () => game;
  launcher.answers.build_status = () => ({ ...noBuild, installed });
  launcher.answers.monitor_info = () => null;
  launcher.answers.shortcuts_exist = () => false;
  launcher.answers.check_update = () => null;
}

const screen = () => render(
  <AppStateProvider>
    <Settings />
  </AppStateProvider>,
);
const patches = () => launcher.called("set_settings").map((call) => call.args.value);

async function type(input: HTMLInputElement, text: string) {
  await act(async () => {
    input.focus();
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set?.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

async function leave(input: HTMLInputElement) {
  await act(async () => input.blur());
  await act(flush);
}

async function choose(select: HTMLSelectElement | null | undefined, value: string) {
  await act(async () => {
    if (!select) throw new Error("no such select");
    select.value = value;
    select.dispatchEvent(new Event("change", { bubbles: true }));
  });
  await act(flush);
}

beforeEach(() => {
  launcher.reset();
  steamReady();
});
afterEach(unmount);

describe("the start options", () => {
  const field = (view: HTMLElement) => view.querySelector<HTMLInputElement>(".launch-options input") ?? document.createElement("input");

  it("saves nothing for spaces around the saved text", async () => {
    machine();
    const view = await screen();
    await type(field(view), "  -dev   ");
    await leave(field(view));
    expect(patches()).toEqual([]);
    expect(field(view).value).toBe("-dev");
  });

  it("saves the trimmed text on leaving, and shows it once saved", async () => {
    machine();
    const view = await screen();
    await type(field(view), " -dev -console ");
    expect(field(view).value).toBe(" -dev -console ");
    await leave(field(view));
    expect(patches()).toEqual([{ launch_custom: "-dev -console" }]);
    expect(field(view).value).toBe("-dev -console");
  });

  it("offers the default only while another text is shown, and saves it over the edit", async () => {
    machine();
    const view = await screen();
    const reset = () => [...view.querySelectorAll(".launch-options button")].find((button) => button.textContent === "По умолчанию");
    expect(reset()).toBeDefined();
    await type(field(view), " -noforcemparms -noforcemaccel -nojoy ");
    expect(reset()).toBeUndefined();
    await type(field(view), "-dev -console");
    const pressed = new MouseEvent("mousedown", { bubbles: true, cancelable: true });
    reset()?.dispatchEvent(pressed);
    // The field keeps the focus, so no save of the edit comes before the default's.
    expect(pressed.defaultPrevented).toBe(true);
    await act(async () => (reset() as HTMLElement).click());
    await leave(field(view));
    expect(patches()).toEqual([{ launch_custom: "-noforcemparms -noforcemaccel -nojoy" }]);
  });
});

describe("the channel", () => {
  const offer = { channel: "stable", version: "0.2.17", notes: null };

  it("saves from the build card, looks for the launcher's update there and drops the old channel's offer", async () => {
    machine();
    launcher.answers.update_info = () => offer;
    const view = await screen();
    expect(view.textContent).toContain("Вышла версия 0.2.17.");
    await choose(view.querySelector<HTMLSelectElement>(".build-channel select"), "beta");
    expect(patches()).toEqual([{ channel: "beta" }]);
    expect(launcher.called("check_update")).toHaveLength(1);
    expect(view.textContent).not.toContain("Вышла версия 0.2.17.");
  });

  it("skips the check after a failed save and shows the save error", async () => {
    machine();
    launcher.answers.set_settings = () => {
      throw "settings.json: нет места";
    };
    const view = await screen();
    await choose(view.querySelector<HTMLSelectElement>(".build-channel select"), "beta");
    expect(launcher.called("check_update")).toHaveLength(0);
    expect(view.querySelector('[role="alert"]')?.textContent).toBe("Не удалось сохранить настройки: settings.json: нет места");
    expect(view.querySelector<HTMLSelectElement>(".build-channel select")?.value).toBe("stable");
  });
});

describe("how to play", () => {
  it.each<[string, Partial<SettingsRecord>, GameStatus | null, boolean, boolean, string]>([
    ["auto with Steam's game", { game: "auto" }, steamGame({}), true, false, "основная"],
    ["auto without Steam's game", { game: "auto" }, steamGame(null), false, true, "CS 1.6 в Steam не установлена"],
    ["the build over Steam's game", { game: "build" }, steamGame({ branch: "beta" }), false, true, "beta"],
    ["Steam still downloading", { game: "steam" }, steamGame({ installed: false }), true, false, "Steam ещё скачивает игру. Дождись окончания загрузки."],
    ["no Steam at all", { game: "steam" }, null, true, false, "Steam не найден"],
  ])("%s", async (_, prefs, game, steamChecked, buildChecked, footer) => {
    machine(prefs, game);
    const view = await screen();
    const [steam, build] = [...view.querySelectorAll('[role="radio"]')];
    expect([steam?.getAttribute("aria-checked"), build?.getAttribute("aria-checked")]).toEqual([String(steamChecked), String(buildChecked)]);
    expect(steam?.querySelector(".choice-footer")?.textContent).toBe(footer);
    expect(steam?.textContent?.includes("Найдена")).toBe(game?.cs?.installed === true);
    expect(build?.textContent).toBe("Сборка BRENVO1.4.2Стабильный");
  });

  it("saves a new choice and nothing for the one already saved", async () => {
    machine({ game: "steam" });
    const view = await screen();
    const [steam, build] = [...view.querySelectorAll<HTMLElement>('[role="radio"]')];
    await act(async () => steam?.click());
    await act(async () => build?.click());
    await act(flush);
    expect(patches()).toEqual([{ game: "build" }]);
  });
});
