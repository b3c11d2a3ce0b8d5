import { launcher, noBuild, render, settings, steamReady, unmount } from "../../testing/fakeLauncher";
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { BuildStatus, GameStatus, Settings } from "../../bridge";
import { AppStateProvider } from "../../state";
import { flush } from "../../state/testing";
import { Onboarding } from "./Onboarding";

const firstRun: Settings = { ...settings, play_choice_done: false };
const steam = (installed: boolean): GameStatus => ({
  steam_dir: "/steam",
  cs: { dir: "/steam/cs", branch: null, legacy: false, installed },
});
const installedBuild: BuildStatus = { ...noBuild, installed: { version: "1.4.2", channel: "stable" } };

let done = 0;

function machine(game: GameStatus | null, build: BuildStatus = noBuild) {
  let saved = firstRun;
  launcher.answers.get_settings = () => saved;
  launcher.answers.set_settings = ({ value }) => (saved = { ...saved, ...(value as Partial<Settings>) });
  launcher.answers.game_status = () => game;
  launcher.answers.build_status = () => build;
  launcher.answers.build_run = () => ({ ...build, job: "install" });
  launcher.answers.create_shortcuts = () => null;
}

const onboarding = () =>
  render(
    <AppStateProvider>
      <Onboarding onDone={() => done++} />
    </AppStateProvider>,
  );
const button = (view: HTMLElement, label: string) =>
  [...view.querySelectorAll<HTMLButtonElement>("button")].find((candidate) => candidate.textContent === label);
const patches = () => launcher.called("set_settings").map((call) => call.args.value);

async function click(target: HTMLElement | null | undefined) {
  if (!target) throw new Error("nothing to click");
  await act(async () => target.click());
  await act(flush);
}

beforeEach(() => {
  launcher.reset();
  steamReady();
  done = 0;
});
afterEach(unmount);

describe("the onboarding", () => {
  it.each<[string, GameStatus | null, BuildStatus, string, string]>([
    ["Steam's game known", steam(true), noBuild, "Как запустить CS 1.6?", "Установить сборку"],
    ["a build installed", null, installedBuild, "CS 1.6 уже установлена", "Выбрать сервер"],
    ["nothing installed", null, noBuild, "Установка CS 1.6", "Установить сборку"],
  ])("with %s", async (_, game, build, heading, action) => {
    machine(game, build);
    const view = await onboarding();
    expect(view.querySelector("h1")?.textContent).toBe(heading);
    expect(button(view, action)?.disabled).toBe(false);
    // The choice between the two is offered only when Steam's copy is known.
    expect(button(view, "CS 1.6 из Steam") !== undefined).toBe(game?.cs != null);
  });

  it("puts the choice off without touching the game setting", async () => {
    machine(steam(true));
    const view = await onboarding();
    await click(button(view, "Решу позже"));
    expect(patches()).toEqual([{ play_choice_done: true }]);
    expect(launcher.called("build_run")).toHaveLength(0);
    expect(done).toBe(1);
  });

  it("goes through Steam only once Steam has the whole game", async () => {
    machine(steam(false));
    const view = await onboarding();
    await click(button(view, "CS 1.6 из Steam"));
    expect(view.textContent).toContain("Steam ещё скачивает игру. Дождись окончания загрузки.");
    expect(button(view, "Играть через Steam")?.disabled).toBe(true);
  });

  it.each<[string, boolean, number]>([
    ["with the shortcut switch off, installs without shortcuts", false, 0],
    ["with it on, makes the shortcuts once the install has finished", true, 1],
  ])("%s", async (_, shortcut, made) => {
    machine(null);
    const view = await onboarding();
    const toggle = view.querySelector<HTMLInputElement>('input[role="switch"]');
    expect(toggle?.checked).toBe(true);
    if (!shortcut) await click(toggle);
    await click(button(view, "Установить сборку"));
    expect(patches()).toEqual([{ game: "build", play_choice_done: true }]);
    expect(launcher.called("build_run").map((call) => call.args)).toEqual([{ job: "install" }]);
    expect(done).toBe(1);
    expect(launcher.called("create_shortcuts")).toHaveLength(0);
    await act(async () => launcher.emit("build", installedBuild));
    await act(flush);
    expect(launcher.called("create_shortcuts")).toHaveLength(made);
  });

  it("stays open with the save error after a failed save", async () => {
    machine(steam(true));
    launcher.answers.set_settings = () => {
      throw "settings.json: отказано в доступе";
    };
    const view = await onboarding();
    await click(button(view, "Установить сборку"));
    expect(view.querySelector('[role="alert"]')?.textContent).toBe("Не удалось сохранить настройки: settings.json: отказано в доступе");
    expect(button(view, "Установить сборку")?.disabled).toBe(false);
    expect(launcher.called("build_run")).toHaveLength(0);
    expect(done).toBe(0);
  });

  it("waits while a game runs or a job is under way", async () => {
    machine(null, { ...installedBuild, running: true });
    const view = await onboarding();
    expect(button(view, "Выбрать сервер")?.disabled).toBe(true);
    await act(async () => launcher.emit("build", { ...noBuild, job: "install" }));
    expect(button(view, "Установить сборку")?.disabled).toBe(true);
    expect(button(view, "Изменить")?.disabled).toBe(true);
  });
});
