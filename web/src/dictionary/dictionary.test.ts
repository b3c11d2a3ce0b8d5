import { describe, expect, it } from "vitest";
import { t } from "./dictionary";

describe("UI dictionary", () => {
  it("has the sections in their order", () => {
    expect(Object.keys(t)).toEqual([
      "nav",
      "home",
      "history",
      "servers",
      "play",
      "connect",
      "update",
      "running",
      "game",
      "build",
      "favorites",
      "fav",
      "profile",
      "welcome",
      "launch",
      "settings",
      "footer",
    ]);
  });

  it("is read-only", () => {
    expect(Object.isFrozen(t)).toBe(true);
    expect(Object.isFrozen(t.servers.sorts)).toBe(true);
    expect(Object.isFrozen(t.profile.perks)).toBe(true);
  });

  it.each([
    [t.servers.count(12, 12), "Серверов: 12"],
    [t.servers.count(3, 12), "Показано 3 из 12"],
    [t.update.progress("1.5", "20.0"), "Скачано 1.5 из 20.0 МБ"],
    [t.update.progress("1.5"), "Скачано 1.5 МБ"],
    [t.update.progress("1.5", null), "Скачано 1.5 МБ"],
    [t.settings.freqAuto(144), "Авто — 144 Гц"],
    [t.settings.freqAuto(), "Авто"],
    [t.settings.freqHint(2560, 1440, 165), "Монитор: 2560×1440, 165 Гц"],
    [t.build.available("1.2.0", "35.4"), "Вышла версия 1.2.0, скачать 35.4 МБ."],
    [t.profile.pubLine(10, 4, 7), "10 убийств · 4 смертей · 7 дуэлей"],
    [t.favorites.addedFile("gaben"), "Записано в Избранное Steam аккаунта gaben. Сервер появится, когда вы запустите Steam."],
  ])("builds %s", (text, expected) => {
    expect(text).toBe(expected);
  });

  it("keys the download limits by Mbit/s", () => {
    expect(Object.keys(t.build.limits)).toEqual(["0", "5", "10", "25", "50"]);
    expect(t.build.limits[0]).toBe("без ограничения");
  });
});
