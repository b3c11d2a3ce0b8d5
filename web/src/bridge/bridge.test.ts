import { afterEach, describe, expect, it, vi } from "vitest";
import { BRIDGE_GLOBAL, LAUNCHER_SCHEME, NO_BRIDGE, detectMode } from "./launcher";

type Bridge = typeof import("./index");

interface Call {
  command: string;
  args: Record<string, unknown>;
}

// A stand-in for the launcher's injected bridge: records calls, answers from a table.
function fakeLauncher(answers: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  const calls: Call[] = [];
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const windowState = { visible: true, minimised: false };
  const bridge = {
    invoke(command: string, args: Record<string, unknown>) {
      calls.push({ command, args });
      const answer = answers[command];
      return answer ? Promise.resolve().then(() => answer(args)) : Promise.reject(`Command ${command} not found`);
    },
    listen(event: string, handler: (payload: unknown) => void) {
      const set = listeners.get(event) ?? new Set();
      set.add(handler);
      listeners.set(event, set);
      return () => set.delete(handler);
    },
    window: (query: "visible" | "minimised") => Promise.resolve(windowState[query]),
  };
  const emit = (event: string, payload: unknown) => listeners.get(event)?.forEach((handler) => handler(payload));
  return { bridge, calls, emit, windowState, listeners };
}

// The bridge decides its mode when it loads, so each case loads it afresh under its own window.
async function loadUnder(win: Record<string, unknown>): Promise<Bridge> {
  vi.resetModules();
  vi.stubGlobal("window", win);
  return import("./index");
}

const launcherLocation = { protocol: LAUNCHER_SCHEME };
const browserLocation = { protocol: "http:" };

afterEach(() => {
  vi.unstubAllGlobals();
  localStorage.clear();
});

describe("mode", () => {
  it.each([
    [{ location: browserLocation }, "browser"],
    [{ location: launcherLocation }, "missing"],
    [{ location: launcherLocation, [BRIDGE_GLOBAL]: { invoke: 1 } }, "missing"],
    [{ location: browserLocation, [BRIDGE_GLOBAL]: fakeLauncher().bridge }, "launcher"],
  ])("%o is %s", (win, kind) => {
    expect(detectMode({ window: win } as unknown as typeof globalThis).kind).toBe(kind);
  });

  it("is the browser preview without a window", () => {
    expect(detectMode({} as typeof globalThis).kind).toBe("browser");
  });
});

describe("in the launcher", () => {
  it("sends each command by name with camelCase arguments", async () => {
    const launcher = fakeLauncher({
      play: () => "build",
      build_uninstall: () => ({ dir: "/games/cs" }),
      equip: () => null,
      set_local_favorite: () => [],
      community_request: () => ({ items: [] }),
      fetch_listing: () => ({ status: "not_modified" }),
    });
    const bridge = await loadUnder({ location: launcherLocation, [BRIDGE_GLOBAL]: launcher.bridge });
    await expect(bridge.play("srv-1", null, "10.0.0.1:27015")).resolves.toBe("build");
    await bridge.buildUninstall(true);
    await bridge.equip("ak47", null);
    await bridge.setLocalFavorite({ id: "srv-1", hostname: "Паблик", address: "10.0.0.1:27015" }, true);
    await bridge.communityRequest({ operation: "discussion", postId: "p", offset: 50 });
    await bridge.fetchListing(true);
    expect(launcher.calls).toEqual([
      { command: "play", args: { id: "srv-1", password: null, expectedAddress: "10.0.0.1:27015" } },
      { command: "build_uninstall", args: { removeUser: true } },
      { command: "equip", args: { slot: "ak47", ownedId: null } },
      {
        command: "set_local_favorite",
        args: { favorite: { id: "srv-1", hostname: "Паблик", address: "10.0.0.1:27015" }, on: true },
      },
      { command: "community_request", args: { operation: "discussion", postId: "p", offset: 50 } },
      { command: "fetch_listing", args: { hasListing: true } },
    ]);
  });

  it("hands the back end's failure text to the caller unchanged", async () => {
    const launcher = fakeLauncher({
      login: () => Promise.reject("вход не подтверждён за 5 минут"),
      check_services: () => Promise.reject(null),
    });
    const bridge = await loadUnder({ location: launcherLocation, [BRIDGE_GLOBAL]: launcher.bridge });
    await expect(bridge.login()).rejects.toBe("вход не подтверждён за 5 минут");
    await expect(bridge.checkServices()).rejects.toBeNull();
  });

  it("asks app_info once for every caller and again after a failure", async () => {
    let fail = true;
    const launcher = fakeLauncher({
      app_info: () => (fail ? Promise.reject("boom") : { version: "0.2.16", startup: null, api_url: "x", updates: false }),
    });
    const bridge = await loadUnder({ location: launcherLocation, [BRIDGE_GLOBAL]: launcher.bridge });
    await expect(Promise.all([bridge.appInfo(), bridge.appInfo()])).rejects.toBe("boom");
    expect(launcher.calls).toHaveLength(1);
    fail = false;
    const [first, second] = await Promise.all([bridge.appInfo(), bridge.appInfo()]);
    expect(first).toBe(second);
    await bridge.appInfo();
    expect(launcher.calls).toHaveLength(2);
  });

  it("delivers event payloads to their subscribers until unsubscribed", async () => {
    const launcher = fakeLauncher();
    const bridge = await loadUnder({ location: launcherLocation, [BRIDGE_GLOBAL]: launcher.bridge });
    const builds: unknown[] = [];
    let favorites = 0;
    const stop = await bridge.onBuild((status) => builds.push(status));
    await bridge.onFavorites((...args: unknown[]) => {
      expect(args).toEqual([]);
      favorites++;
    });
    launcher.emit("build", { dir: "/games/cs", job: "install" });
    launcher.emit("favorites", null);
    stop();
    launcher.emit("build", { dir: "/games/cs", job: null });
    expect(builds).toEqual([{ dir: "/games/cs", job: "install" }]);
    expect(favorites).toBe(1);
  });

  it("reports errors without waiting and cuts the message to 500 code units", async () => {
    const launcher = fakeLauncher({ report_error: () => Promise.reject("telemetry down") });
    const bridge = await loadUnder({ location: launcherLocation, [BRIDGE_GLOBAL]: launcher.bridge });
    expect(bridge.reportError("ui_error", "ж".repeat(600))).toBeUndefined();
    bridge.reportError("ui_rejection");
    await Promise.resolve();
    expect(launcher.calls[0]?.args).toEqual({ code: "ui_error", message: "ж".repeat(500) });
    expect(launcher.calls[1]?.args).toEqual({ code: "ui_rejection" });
  });

  it("counts the window as shown only while visible and not minimised", async () => {
    const launcher = fakeLauncher();
    const bridge = await loadUnder({ location: launcherLocation, [BRIDGE_GLOBAL]: launcher.bridge });
    const visible = { visibilityState: "visible" } as Document;
    await expect(bridge.isWindowShown(visible)).resolves.toBe(true);
    launcher.windowState.minimised = true;
    await expect(bridge.isWindowShown(visible)).resolves.toBe(false);
    launcher.windowState.visible = false;
    await expect(bridge.isWindowShown(visible)).resolves.toBe(false);
    launcher.windowState.visible = true;
    launcher.windowState.minimised = false;
    await expect(bridge.isWindowShown({ visibilityState: "hidden" } as Document)).resolves.toBe(false);
  });

  it("reports uncaught errors and unhandled rejections", async () => {
    const launcher = fakeLauncher({ report_error: () => null });
    const target = new EventTarget();
    const bridge = await loadUnder({ location: launcherLocation, [BRIDGE_GLOBAL]: launcher.bridge });
    bridge.installErrorReporting(target as Window);
    target.dispatchEvent(Object.assign(new Event("error"), { error: new Error("сломалось"), message: "Uncaught" }));
    target.dispatchEvent(Object.assign(new Event("unhandledrejection"), { reason: "сеть: нет ответа" }));
    expect(launcher.calls.map((call) => call.args)).toEqual([
      { code: "ui_error", message: "сломалось" },
      { code: "ui_rejection", message: "сеть: нет ответа" },
    ]);
  });
});

describe("under the launcher's scheme without a bridge", () => {
  it("fails every call and subscription instead of answering for the back end", async () => {
    const bridge = await loadUnder({ location: launcherLocation });
    expect(bridge.browserOnly).toBe(false);
    const calls: Array<Promise<unknown>> = [
      bridge.getSettings(),
      bridge.account(),
      bridge.play("srv-1", null, null),
      bridge.localFavorites(),
      bridge.buildStatus(),
      bridge.gameRunning(),
      bridge.requestPings(["srv-1"]),
      bridge.isWindowShown({ visibilityState: "visible" } as Document),
      bridge.onGame(() => {}),
    ];
    for (const call of calls) await expect(call).rejects.toThrow(NO_BRIDGE);
    expect(() => bridge.reportError("ui_error", "x")).not.toThrow();
  });
});

describe("in an ordinary browser", () => {
  it("answers with the fixed records", async () => {
    const bridge = await loadUnder({ location: browserLocation });
    expect(bridge.browserOnly).toBe(true);
    await expect(bridge.account()).resolves.toBeNull();
    await expect(bridge.login()).rejects.toBe(bridge.BROWSER_LOGIN_REFUSED);
    await expect(bridge.inventory()).resolves.toEqual({ items: [] });
    await expect(bridge.monitorInfo()).resolves.toEqual({ width: 2560, height: 1440, freq: 165, rates: [60, 120, 144, 165] });
    await expect(bridge.buildStatus()).resolves.toMatchObject({ installed: null, job: null, running: false });
    await expect(bridge.isWindowShown({ visibilityState: "visible" } as Document)).resolves.toBe(true);
    const stop = await bridge.onPing(() => {});
    expect(stop()).toBeUndefined();
  });

  it("keeps one settings record: play stores the last server, set_settings merges", async () => {
    const bridge = await loadUnder({ location: browserLocation });
    await expect(bridge.play("srv-9", null, null)).resolves.toBe("steam");
    const merged = await bridge.setSettings({ channel: "beta", launch_freq: 144 });
    expect(merged).toMatchObject({ channel: "beta", launch_freq: 144, last_server_id: "srv-9", telemetry: true });
    expect(Object.keys(await bridge.getSettings())).toHaveLength(14);
    merged.channel = "stable";
    await expect(bridge.getSettings()).resolves.toMatchObject({ channel: "beta" });
  });

  it("fails the commands that need a back end", async () => {
    const bridge = await loadUnder({ location: browserLocation });
    for (const call of [bridge.appInfo(), bridge.checkServices(), bridge.buildCheck(), bridge.addSteamFavorite("x")])
      await expect(call).rejects.toThrow(NO_BRIDGE);
  });

  it("keeps favourites in local storage and reads damage as an empty list", async () => {
    const bridge = await loadUnder({ location: browserLocation });
    await expect(bridge.localFavorites()).resolves.toEqual([]);
    const a = { id: "a", hostname: "A", address: "1.1.1.1:1" };
    const b = { id: "b", hostname: "B", address: "2.2.2.2:2" };
    await bridge.setLocalFavorite(a, true);
    await bridge.setLocalFavorite(b, true);
    await expect(bridge.setLocalFavorite({ ...a, hostname: "A2" }, true)).resolves.toEqual([b, { ...a, hostname: "A2" }]);
    await expect(bridge.setLocalFavorite(b, false)).resolves.toEqual([{ ...a, hostname: "A2" }]);
    localStorage.setItem("brenvo-fav", "{not json");
    await expect(bridge.localFavorites()).resolves.toEqual([]);
    localStorage.setItem("brenvo-fav", JSON.stringify([a, { id: 5 }, "x"]));
    await expect(bridge.localFavorites()).resolves.toEqual([a]);
  });

  it("reads the listing from its own origin", async () => {
    const fetchMock = vi.fn();
    vi.stubGlobal("fetch", fetchMock);
    const bridge = await loadUnder({ location: browserLocation });
    fetchMock.mockResolvedValueOnce(new Response(JSON.stringify({ items: [{ id: "s" }] }), { status: 200 }));
    await expect(bridge.fetchListing(false)).resolves.toEqual({ status: "updated", items: [{ id: "s" }] });
    expect(fetchMock).toHaveBeenCalledWith("/v1/launcher/listing", { cache: "no-store" });
    fetchMock.mockResolvedValueOnce(new Response(null, { status: 304 }));
    await expect(bridge.fetchListing(true)).resolves.toEqual({ status: "not_modified" });
    fetchMock.mockResolvedValueOnce(new Response(null, { status: 304 }));
    await expect(bridge.fetchListing(false)).rejects.toThrow("API ответил 304");
    fetchMock.mockResolvedValueOnce(new Response("{}", { status: 502 }));
    await expect(bridge.fetchListing(true)).rejects.toThrow("API ответил 502");
  });
});
