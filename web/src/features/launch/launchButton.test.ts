import { describe, expect, it } from "vitest";
import type { BuildJob } from "../../bridge";
import type { LaunchButton } from "../../state";
import { buildProgressText, launchButtonView, type LaunchButtonInput } from "./launchButton";

const installed = { version: "1.4.2", channel: "stable" };

function input(button: LaunchButton, change: Partial<LaunchButtonInput> = {}): LaunchButtonInput {
  return {
    button,
    prefsLoaded: true,
    status: { job: null, installed: null },
    buildError: null,
    usesBuild: true,
    starting: false,
    online: true,
    home: false,
    ...change,
  };
}

const job = (name: BuildJob | null) => ({ job: name, installed: null });

describe("launchButtonView", () => {
  it.each<[string, LaunchButtonInput, string, boolean, string | null]>([
    ["waits for the settings", input({ kind: "install" }, { prefsLoaded: false }), "Проверяем установку…", false, null],
    ["waits for the first build status", input({ kind: "install" }, { status: null }), "Проверяем установку…", false, null],
    ["a build error ends the wait", input({ kind: "install" }, { status: null, buildError: "сеть: нет ответа" }), "Установить CS 1.6", true, "Игра не установлена"],
    ["a start under way", input({ kind: "launch" }, { starting: true, status: { job: null, installed } }), "Запускаем…", false, "BRENVO 1.4.2 · Готова к запуску"],
    ["an install job with its text", input({ kind: "installing", percent: 50 }, { status: job("install") }), "Устанавливаем сборку…", false, "BRENVO"],
    ["an update job", input({ kind: "installing", percent: null }, { status: job("update") }), "Обновляем сборку…", false, "BRENVO"],
    ["a repair job", input({ kind: "installing", percent: null }, { status: job("repair") }), "Проверяем файлы…", false, "BRENVO"],
    ["an uninstall", input({ kind: "uninstalling" }, { status: job("uninstall") }), "Удаляем сборку…", false, "BRENVO"],
    ["installing without a job in the status", input({ kind: "installing", percent: null }), "Устанавливаем сборку…", false, "BRENVO"],
    ["a build launch offline", input({ kind: "launch" }, { online: false, status: { job: null, installed } }), "Играть автономно", true, "BRENVO 1.4.2 · Готова к запуску"],
    ["a Steam launch offline", input({ kind: "launch" }, { online: false, usesBuild: false }), "Запустить CS 1.6", true, "Steam · Готова к запуску"],
    ["a launch on the home screen", input({ kind: "launch" }, { home: true, usesBuild: false }), "Открыть меню CS 1.6", true, "Steam · Готова к запуску"],
    ["a launch", input({ kind: "launch" }, { usesBuild: false }), "Запустить CS 1.6", true, "Steam · Готова к запуску"],
    ["an update", input({ kind: "update" }, { status: { job: null, installed } }), "Обновить игру", true, "BRENVO 1.4.2"],
    ["an update offline", input({ kind: "update" }, { online: false }), "Обновить игру", false, "BRENVO"],
    ["a repair", input({ kind: "repair" }), "Восстановить", true, "BRENVO"],
    ["a repair offline", input({ kind: "repair" }, { online: false }), "Восстановить", false, "BRENVO"],
    ["an install", input({ kind: "install" }), "Установить CS 1.6", true, "Игра не установлена"],
    ["an install offline", input({ kind: "install" }, { online: false }), "Установить CS 1.6", true, "Игра не установлена"],
    ["a running game", input({ kind: "running" }, { usesBuild: false }), "Игра запущена", false, "Steam"],
  ])("%s", (_, given, label, enabled, caption) => {
    const view = launchButtonView(given);
    expect(view).toMatchObject({ label, enabled, caption });
    expect(view.primary).toBe(enabled && !(given.button.kind === "launch" && given.home));
  });

  it.each<[LaunchButton["kind"], "play" | "download"]>([
    ["launch", "play"],
    ["running", "play"],
    ["install", "download"],
    ["update", "download"],
    ["repair", "download"],
  ])("draws %s with the %s sign", (kind, icon) => {
    const button = { kind } as LaunchButton;
    expect(launchButtonView(input(button)).icon).toBe(icon);
  });
});

describe("buildProgressText", () => {
  it.each<[{ downloaded: number; total: number } | null, string | null]>([
    [null, null],
    [{ downloaded: 0, total: 0 }, null],
    [{ downloaded: 512, total: 1024 }, "Скачано 0.0 из 0.0 МБ"],
    [{ downloaded: 5 * 1048576 + 104858, total: 800 * 1048576 }, "Скачано 5.1 из 800.0 МБ"],
  ])("%o gives %s", (progress, text) => {
    expect(buildProgressText(progress)).toBe(text);
  });
});
