import { describe, expect, it } from "vitest";
import { launchButtonState, progressPercent, usesBuildRoute, type LaunchButton, type LaunchInput } from "./launch";

const base: LaunchInput = {
  game: "auto",
  steamInstalled: false,
  buildInstalled: false,
  job: null,
  progress: null,
  running: false,
  mandatory: false,
  damaged: false,
};

describe("launchButtonState", () => {
  it.each<[string, Partial<LaunchInput>, LaunchButton]>([
    ["nothing installed", {}, { kind: "install" }],
    ["a running game wins over everything", { running: true, job: "update", buildInstalled: true }, { kind: "running" }],
    ["an install job half done", { job: "install", progress: { downloaded: 512, total: 1024 } }, { kind: "installing", percent: 50 }],
    ["a job without a size yet", { job: "install", progress: { downloaded: 512, total: 0 } }, { kind: "installing", percent: null }],
    ["an uninstall job", { buildInstalled: true, job: "uninstall" }, { kind: "uninstalling" }],
    ["a mandatory update before the damaged mark", { buildInstalled: true, mandatory: true, damaged: true }, { kind: "update" }],
    ["modified build files", { buildInstalled: true, damaged: true }, { kind: "repair" }],
    ["the build installed", { buildInstalled: true }, { kind: "launch" }],
    ["Steam's copy installed", { steamInstalled: true }, { kind: "launch" }],
    ["auto prefers Steam's copy over the build", { steamInstalled: true, buildInstalled: true, mandatory: true }, { kind: "launch" }],
    ["steam chosen with a mandatory build update", { game: "steam", steamInstalled: true, buildInstalled: true, mandatory: true }, { kind: "launch" }],
    ["steam chosen without Steam's copy", { game: "steam", buildInstalled: true, mandatory: true }, { kind: "install" }],
    ["build chosen though Steam has the game", { game: "build", steamInstalled: true }, { kind: "install" }],
    ["steam chosen: build jobs do not show", { game: "steam", steamInstalled: true, job: "install" }, { kind: "launch" }],
  ])("%s", (_, input, expected) => {
    expect(launchButtonState({ ...base, ...input })).toEqual(expected);
  });
});

describe("usesBuildRoute", () => {
  it.each<[Partial<LaunchInput>, boolean]>([
    [{ game: "build" }, true],
    [{ game: "steam", buildInstalled: true }, false],
    [{ game: "auto" }, false],
    [{ game: "auto", job: "install" }, true],
    [{ game: "auto", buildInstalled: true, steamInstalled: true }, false],
  ])("%o gives %s", (input, expected) => {
    expect(usesBuildRoute({ ...base, ...input })).toBe(expected);
  });
});

describe("progressPercent", () => {
  it.each([
    [null, null],
    [{ downloaded: 1, total: 3 }, 33],
    [{ downloaded: 2, total: 3 }, 67],
    [{ downloaded: 5000, total: 1024 }, 100],
    [{ downloaded: 0, total: 0 }, null],
  ])("%o is %s", (progress, percent) => {
    expect(progressPercent(progress)).toBe(percent);
  });
});
