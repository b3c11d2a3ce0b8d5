import { describe, expect, it } from "vitest";
import { t } from "../dictionary/dictionary";
import { classifyBuildError, describePlayError, errorText, isBuildModified } from "./errors";

// The back end's own failure texts of play, play_menu and the build launch.
describe("describePlayError", () => {
  it.each([
    ["game_unavailable", t.launch.unavailable],
    ["server_changed", t.servers.changed],
    ["сервера нет в списке", t.play.serverMissing],
    ["сборка BRENVO не установлена: поставьте её в Настройках", t.play.installBuild],
    ["вышло обязательное обновление сборки: дождитесь установки", t.play.waitBuild],
    ["игра уже запущена: закройте её, чтобы зайти на другой сервер", t.play.closeGame],
    ["игра уже запущена", t.play.closeGame],
    ["не удалось открыть Steam: no handler for steam://", t.play.openSteam],
    ["пароль: от 1 до 64 символов", "пароль: от 1 до 64 символов"],
    [
      "пароль: только латиница, цифры и знаки без пробелов, кавычек и /",
      "пароль: только латиница, цифры и знаки без пробелов, кавычек и /",
    ],
    ["файлы сборки изменены (3): нажмите «Проверить файлы» в Настройках", t.play.checkBuild],
    ["не удалось запустить hl.exe: Permission denied (os error 13)", t.play.checkBuild],
    // Not "уже запущена": the launching guard's own wording.
    ["игра уже запускается или запущена", t.play.retryLaunch],
    ["со сборкой уже идёт работа", t.play.retryLaunch],
    ["CS 1.6 не найдена: установите сборку BRENVO или игру в Steam", t.play.retryLaunch],
    ["в пароле сервера есть пробел, кавычка, ; или \\: так зайти из запущенной игры нельзя, закройте её", t.play.retryLaunch],
    ["сеть: Could not resolve host: api", t.play.retryLaunch],
  ])("%s", (failure, message) => {
    expect(describePlayError(failure)).toBe(message);
  });

  it("reads the page's own errors by their message, in any case", () => {
    expect(describePlayError(new Error("game_unavailable"))).toBe(t.launch.unavailable);
    expect(describePlayError("SERVER_CHANGED")).toBe(t.servers.changed);
    expect(describePlayError(new Error("Запускаем…"))).toBe(t.play.retryLaunch);
  });

  it("keeps the password text as the back end wrote it", () => {
    expect(describePlayError("Пароль: от 1 до 64 символов")).toBe("Пароль: от 1 до 64 символов");
  });
});

describe("isBuildModified", () => {
  it.each([
    ["файлы сборки изменены (1): нажмите «Проверить файлы» в Настройках", true],
    ["файлы сборки изменены (1204): нажмите «Проверить файлы» в Настройках", true],
    ["Файлы сборки изменены (3)", false],
    ["сборка BRENVO не установлена: поставьте её в Настройках", false],
    ["игра уже запущена", false],
  ])("%s", (failure, modified) => {
    expect(isBuildModified(failure)).toBe(modified);
    expect(isBuildModified(new Error(failure))).toBe(modified);
  });
});

// The release library's and the build manager's texts, as build_run and build_check answer them.
describe("classifyBuildError", () => {
  it.each([
    ["для этой версии сборки нужен лаунчер 0.3.0 или новее", "launcherRequired"],
    ["https://cdn.test/build/channels/beta.json: HTTP 404", "channelMissing"],
    ["HTTPS://CDN.TEST/BUILD/CHANNELS/BETA.JSON: HTTP 404", "channelMissing"],
    ["Недостаточно места на диске. Освободите ещё 512 МБ.", "diskFull"],
    ["не удалось записать /games/cs/hl.exe: No space left on device (os error 28)", "diskFull"],
    ["не удалось записать /games/cs/hl.exe: Disk quota exceeded (os error 122)", "diskFull"],
    ["не удалось записать /games/cs/hl.exe: Unknown error 280 (os error 280)", "other"],
    // 39 is a full disk on Windows, but "Directory not empty" here.
    ["не удалось записать /games/cs: Directory not empty (os error 39)", "other"],
    ["https://cdn.test/build/blobs/ab/cdef: обрыв: Failure when receiving data from the peer", "network"],
    ["https://cdn.test/build/channels/stable.json: HTTP 503", "network"],
    ["https://cdn.test/build/channels/stable.json: HTTP 429", "network"],
    ["https://cdn.test/build/channels/stable.json: HTTP 408", "network"],
    ["https://cdn.test/build/channels/stable.json: HTTP 5000", "other"],
    ["https://cdn.test/build/blobs/ab/cdef: HTTP 404", "other"],
    ["подпись не сходится", "corrupt"],
    ["подпись не читается: Missing trusted comment", "corrupt"],
    ["манифест: у cstrike/liblist.gam неверный sha256", "corrupt"],
    ["хеш не совпал с манифестом, файл скачан заново", "corrupt"],
    ["https://cdn.test/build/channels/stable.json: Could not resolve host: cdn.test", "network"],
    ["https://cdn.test/build/channels/stable.json: Failed to connect to cdn.test port 443: Connection refused", "network"],
    ["https://cdn.test/build/channels/stable.json: Timeout was reached", "network"],
    ["https://cdn.test/build/channels/stable.json: Operation timed out after 30001 milliseconds", "network"],
    ["сеть: Couldn't connect to server", "network"],
    ["сборка в этой папке не установлена", "other"],
    ["это папка Steam: сборку туда не ставим, Steam-версию не трогаем (С-5)", "other"],
  ])("%s", (failure, kind) => {
    expect(classifyBuildError(failure, "stable").kind).toBe(kind);
  });

  it("gives each kind its one message", () => {
    expect(classifyBuildError("подпись не сходится", "stable").message).toBe(t.build.errors.corrupt);
    expect(classifyBuildError("обрыв", "stable").message).toBe(t.build.errors.network);
    expect(classifyBuildError("что-то ещё", "stable").message).toBe(t.build.errors.other);
  });

  it.each([
    ["stable", "На канале «Стабильный» пока нет сборки. Переключитесь на «Бету» или попробуйте позже."],
    ["beta", "На канале «Бета» пока нет сборки. Переключитесь на «Бету» или попробуйте позже."],
    ["nightly", "На канале «nightly» пока нет сборки. Переключитесь на «Бету» или попробуйте позже."],
  ])("names the settings' channel %s in channelMissing", (channel, message) => {
    expect(classifyBuildError("x/channels/beta.json: HTTP 404", channel).message).toBe(message);
  });
});

describe("errorText", () => {
  it.each([
    ["вы не вошли", "вы не вошли"],
    [new Error("Запускаем…"), "Запускаем…"],
    [null, ""],
    [undefined, ""],
    [42, "42"],
  ])("%s", (failure, text) => {
    expect(errorText(failure)).toBe(text);
  });
});
