import { describe, expect, it } from "vitest";
import type { BuildStatus } from "../../bridge";
import { supportReport, type ReportSources } from "./supportReport";

const GIB = 2 ** 30;
const noBuild: BuildStatus = { dir: "/b", installed: null, available: null, job: null, progress: null, error: null, running: false };
const base: ReportSources = {
  info: { version: "0.2.16", startup: null },
  status: noBuild,
  buildError: null,
  services: null,
};
const read = (sources: Partial<ReportSources>) => JSON.parse(supportReport({ ...base, ...sources })) as Record<string, unknown>;

describe("the support report", () => {
  it("has its keys in order, and none of the services before a check", () => {
    const text = supportReport({
      ...base,
      info: { version: "0.2.16", startup: { setup_ms: 420, interface_ms: 1200 } },
      status: { ...noBuild, installed: { version: "1.4.2", channel: "beta" }, available: { version: "1.5.0", mandatory: false, download: 1 } },
    });
    expect(text).toBe(
      [
        "{",
        '  "launcher": "0.2.16",',
        '  "setupSeconds": "<1",',
        '  "interfaceSeconds": "1–3",',
        '  "installed": true,',
        '  "client": "1.4.2",',
        '  "channel": "beta",',
        '  "update": "1.5.0",',
        '  "running": false,',
        '  "busy": false,',
        '  "error": null',
        "}",
      ].join("\n"),
    );
    expect(Object.keys(read({ services: { api: "ok", cdn: "ok", free_bytes: 0 } }))).toEqual([
      "launcher",
      "installed",
      "client",
      "channel",
      "update",
      "running",
      "busy",
      "api",
      "cdn",
      "freeGiB",
      "error",
    ]);
  });

  it.each<[string, unknown, string | null]>([
    ["a plain version", "0.2.16", "0.2.16"],
    ["a pre-release", "0.2.16-beta", null],
    ["a version with too long a part", "123456.0.1", null],
    ["a version with a newline after it", "0.2.16\n", null],
    ["no version", undefined, null],
  ])("gives %s as the launcher version", (_, version, expected) => {
    expect(read({ info: { version: version as string, startup: null } }).launcher).toBe(expected);
    expect(read({ status: { ...noBuild, installed: { version: version as string, channel: "stable" } } }).client).toBe(expected);
  });

  it("leaves the launcher out when app_info failed, and the timings when it gave none", () => {
    const report = read({ info: null });
    expect(report.launcher).toBeNull();
    expect(report).not.toHaveProperty("setupSeconds");
  });

  it.each<[unknown, string | null]>([
    [0, "<1"],
    [999, "<1"],
    [1000, "1–3"],
    [2999, "1–3"],
    [3000, "3–10"],
    [9999, "3–10"],
    [10000, "10+"],
    [-1, null],
    [1.5, null],
    [Number.MAX_SAFE_INTEGER + 1, null],
    ["500", null],
    [null, null],
  ])("puts %s ms of start-up into the range %s", (ms, range) => {
    const report = read({ info: { version: "0.2.16", startup: { setup_ms: ms as number, interface_ms: ms as number } } });
    expect([report.setupSeconds, report.interfaceSeconds]).toEqual([range, range]);
  });

  it.each<[unknown, string | null]>([
    [0, "<1"],
    [GIB - 1, "<1"],
    [GIB, "1–5"],
    [5 * GIB - 1, "1–5"],
    [5 * GIB, "5–10"],
    [10 * GIB, "10+"],
    [null, null],
    [-1, null],
    [Number.POSITIVE_INFINITY, null],
    [Number.NaN, null],
  ])("puts %s free bytes into the range %s", (bytes, range) => {
    expect(read({ services: { api: "ok", cdn: "ok", free_bytes: bytes as number } }).freeGiB).toBe(range);
  });

  it("keeps only the four known service states", () => {
    const report = read({ services: { api: "offline", cdn: "<b>" as "ok", free_bytes: null } });
    expect([report.api, report.cdn]).toEqual(["offline", null]);
  });

  it.each<[string, Partial<ReportSources>, unknown]>([
    ["the build state's own error first", { buildError: "обрыв соединения", status: { ...noBuild, error: "подпись не сошлась" } }, "network"],
    ["else the status's error", { status: { ...noBuild, error: "channels/beta.json: HTTP 404" } }, "channelMissing"],
    ["an unknown error", { buildError: "что-то пошло не так" }, "other"],
    ["no error", {}, null],
  ])("names %s by its kind alone", (_, sources, kind) => {
    expect(read(sources).error).toBe(kind);
  });

  it("tells a running game, a job under way and a channel of its own", () => {
    const report = read({ status: { ...noBuild, installed: { version: "1.4.2", channel: "nightly" }, job: "repair", running: true } });
    expect(report).toMatchObject({ installed: true, channel: null, running: true, busy: true });
  });
});
