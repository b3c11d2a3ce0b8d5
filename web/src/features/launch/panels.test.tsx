import { launcher, noBuild, render, settings, steamReady, unmount } from "../../testing/fakeLauncher";
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { BuildStatus, GameStatus, Settings } from "../../bridge";
import { AppStateProvider } from "../../state";
import { flush } from "../../state/testing";
import { BuildCard } from "./BuildCard";
import { LaunchArea } from "./LaunchArea";
import { LaunchButton } from "./LaunchButton";

const installed = { version: "1.4.2", channel: "stable" };
const noSteam: GameStatus = { steam_dir: null, cs: null };

function machine({ build, game = noSteam, prefs = {} }: { build: BuildStatus; game?: GameStatus | null; prefs?: Partial<Settings> }) {
  launcher.answers.build_status = () => build;
  launcher.answers.game_status = () => game;
  launcher.answers.get_settings = () => ({ ...settings, ...prefs });
}

const inProvider = (node: React.ReactNode) => render(<AppStateProvider>{node}</AppStateProvider>);
const text = (view: HTMLElement) => view.textContent ?? "";
const button = (view: HTMLElement, label: string) =>
  [...view.querySelectorAll("button")].find((candidate) => candidate.textContent === label);

async function click(target: Element | undefined) {
  if (target === undefined) throw new Error("no such button");
  await act(async () => (target as HTMLElement).click());
  await act(flush);
}

beforeEach(() => {
  launcher.reset();
  localStorage.clear();
  steamReady();
});
afterEach(unmount);

describe("the launch button", () => {
  it("shows the install job's text with a bar at 50 %", async () => {
    machine({ build: { ...noBuild, job: "install", progress: { downloaded: 512, total: 1024 } } });
    const view = await inProvider(<LaunchButton home={false} onInstall={() => {}} />);
    expect(button(view, "Устанавливаем сборку…")?.disabled).toBe(true);
    expect(view.querySelector("progress")?.value).toBe(50);
    expect(view.querySelector(".launch-percent")?.textContent).toBe("50%");
  });

  it("turns into the repair without a word when the build files were changed", async () => {
    machine({ build: { ...noBuild, installed } });
    launcher.answers.play_menu = () => {
      throw "файлы сборки изменены (2): нажмите «Проверить файлы» в Настройках";
    };
    const view = await inProvider(<LaunchButton home={false} onInstall={() => {}} />);
    await click(button(view, "Запустить CS 1.6"));
    expect(button(view, "Восстановить")?.disabled).toBe(false);
    expect(view.querySelector('[role="alert"]')).toBeNull();
  });

  it("shows any other failed start under the button and stays a launch", async () => {
    machine({ build: { ...noBuild, installed } });
    launcher.answers.play_menu = () => {
      throw "не удалось запустить hl.exe: нет файла";
    };
    const view = await inProvider(<LaunchButton home={false} onInstall={() => {}} />);
    await click(button(view, "Запустить CS 1.6"));
    expect(view.querySelector('[role="alert"]')?.textContent).toBe("Не удалось запустить: не удалось запустить hl.exe: нет файла");
    expect(button(view, "Запустить CS 1.6")).toBeDefined();
  });

  it("is a launch through Steam, not an update, when Steam is chosen and has the game", async () => {
    const steam: GameStatus = { steam_dir: "/steam", cs: { dir: "/steam/cs", branch: null, legacy: false, installed: true } };
    const update = { version: "1.5.0", mandatory: true, download: 1048576 };
    machine({ build: { ...noBuild, installed, available: update }, game: steam, prefs: { game: "steam" } });
    const view = await inProvider(<LaunchButton home={false} onInstall={() => {}} />);
    expect(text(view)).toContain("Steam · Готова к запуску");
    expect(button(view, "Запустить CS 1.6")).toBeDefined();
  });
});

describe("the launch area", () => {
  it.each<[string, Parameters<typeof machine>[0], string[]]>([
    ["nothing while Steam's game is ready", { build: noBuild, game: { steam_dir: "/s", cs: { dir: "/s/cs", branch: null, legacy: false, installed: true } } }, []],
    ["the missing game", { build: noBuild }, ["Игра не установлена", "Выберите сборку BRENVO или установленную CS 1.6 в Steam.", "Выбрать версию"]],
    ["Steam still downloading", { build: noBuild, game: { steam_dir: "/s", cs: { dir: "/s/cs", branch: null, legacy: false, installed: false } } }, ["Steam ещё скачивает Counter-Strike 1.6. Дождитесь окончания загрузки."]],
    ["a failed setup with its retry", { build: { ...noBuild, error: "обрыв связи" } }, ["Повторить установку", "Загрузка прервалась. Проверьте подключение и повторите попытку чуть позже.", "Подробнее", "обрыв связи"]],
    ["an install with its progress", { build: { ...noBuild, job: "install", progress: { downloaded: 2097152, total: 8388608 } } }, ["Устанавливаем сборку…", "Скачано 2.0 из 8.0 МБ", "Пока идёт установка, можно выбрать сервер и добавить его в избранное."]],
    ["a mandatory update", { build: { ...noBuild, installed, available: { version: "1.5.0", mandatory: true, download: 3145728 } } }, ["Требуется обновление", "Вышла версия 1.5.0, скачать 3.0 МБ.", "Обновить до 1.5.0"]],
    ["an optional update", { build: { ...noBuild, installed, available: { version: "1.5.0", mandatory: false, download: 0 } } }, ["Доступно обновление", "Обновить до 1.5.0"]],
    ["a build that needs a newer launcher", { build: { ...noBuild, installed, error: "для этой версии сборки нужен лаунчер 0.3.0 или новее" } }, ["Для этой сборки нужен новый лаунчер.", "Проверить обновления"]],
  ])("%s", async (_, given, shown) => {
    machine(given);
    const view = await inProvider(<LaunchArea onInstall={() => {}} />);
    if (shown.length === 0) expect(text(view)).toBe("");
    for (const part of shown) expect(text(view)).toContain(part);
  });

  it("runs the install again from a failed setup, and the onboarding otherwise", async () => {
    machine({ build: { ...noBuild, error: "обрыв связи" } });
    launcher.answers.build_run = () => ({ ...noBuild, job: "install" });
    let asked = 0;
    const view = await inProvider(<LaunchArea onInstall={() => asked++} />);
    await click(button(view, "Повторить установку"));
    expect(launcher.called("build_run").map((call) => call.args)).toEqual([{ job: "install" }]);
    expect(asked).toBe(0);
  });
});

describe("the build card", () => {
  it("removes the build after the dialog, keeping the player's files unless switched off", async () => {
    machine({ build: { ...noBuild, installed } });
    launcher.answers.build_uninstall = () => noBuild;
    const view = await inProvider(<BuildCard />);
    expect(text(view)).toContain("1.4.2");
    expect(text(view)).toContain("Обновления ставятся сами, когда игра закрыта.");

    await click(button(view, "Удалить"));
    const dialog = view.querySelector('[role="dialog"]');
    expect(dialog?.textContent).toContain("Удалить сборку?");
    expect(document.activeElement?.textContent).toBe("Отмена");
    await click(button(view, "Отмена"));
    expect(view.querySelector('[role="dialog"]')).toBeNull();

    await click(button(view, "Удалить"));
    const keep = view.querySelector<HTMLInputElement>('[role="dialog"] input[type="checkbox"]');
    expect(keep?.checked).toBe(true);
    await click(keep ?? undefined);
    await click([...view.querySelectorAll('[role="dialog"] button')].find((candidate) => candidate.textContent === "Удалить"));
    expect(launcher.called("build_uninstall").map((call) => call.args)).toEqual([{ removeUser: true }]);
    expect(text(view)).toContain("не установлена");
    expect(button(view, "Установить")).toBeDefined();
  });

  it("offers the update and keeps the jobs closed while the game runs", async () => {
    machine({ build: { ...noBuild, installed, running: true, available: { version: "1.5.0", mandatory: true, download: 1048576 } } });
    const view = await inProvider(<BuildCard />);
    expect(text(view)).toContain("Вышла версия 1.5.0, скачать 1.0 МБ. Обязательное обновление: играть в сборке можно после установки.");
    expect(text(view)).toContain("Игра запущена: обновление поставим после выхода.");
    for (const label of ["Обновить до 1.5.0", "Проверить файлы", "Удалить"]) expect(button(view, label)?.disabled).toBe(true);
  });

  it("shows a job's progress and saves the channel", async () => {
    machine({ build: { ...noBuild, installed, job: "repair", progress: { downloaded: 1048576, total: 2097152 } } });
    launcher.answers.set_settings = ({ value }) => ({ ...settings, ...(value as Partial<Settings>) });
    const view = await inProvider(<BuildCard />);
    expect(text(view)).toContain("Проверяем файлы… Скачано 1.0 из 2.0 МБ");
    expect(button(view, "Изменить")?.disabled).toBe(true);
    const channel = view.querySelector("select");
    await act(async () => {
      if (channel === null) return;
      channel.value = "beta";
      channel.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await act(flush);
    expect(launcher.called("set_settings").map((call) => call.args)).toEqual([{ value: { channel: "beta" } }]);
  });
});
