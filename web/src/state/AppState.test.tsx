import { act, useEffect } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ServerItem, Settings, UpdateInfo } from "../bridge";
import { deferred, flush } from "./testing";

// The bridge decides once, when it loads, whether the launcher is there: install the fake
// launcher before any module of the page is imported.
const launcher = vi.hoisted(() => {
  type Handler = (payload: unknown) => void;
  const answers: Record<string, (args: Record<string, unknown>) => unknown> = {};
  const calls: { command: string; args: Record<string, unknown> }[] = [];
  const listeners = new Map<string, Set<Handler>>();
  const bridge = {
    invoke(command: string, args: Record<string, unknown>) {
      calls.push({ command, args });
      const answer = answers[command];
      if (answer === undefined) return Promise.reject(`Command ${command} not found`);
      return Promise.resolve().then(() => answer(args));
    },
    listen(event: string, handler: Handler) {
      const set = listeners.get(event) ?? new Set<Handler>();
      set.add(handler);
      listeners.set(event, set);
      return () => set.delete(handler);
    },
    window: () => Promise.resolve(true),
  };
  Object.defineProperty(window, "__BRENVO__", { value: bridge, configurable: true });
  return {
    answers,
    calls,
    emit: (event: string, payload?: unknown) => listeners.get(event)?.forEach((handler) => handler(payload)),
    called: (command: string) => calls.filter((call) => call.command === command),
    reset() {
      for (const key of Object.keys(answers)) delete answers[key];
      calls.length = 0;
      listeners.clear();
    },
  };
});

import { AppStateProvider, useAppState, type AppState } from "./index";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const settings: Settings = {
  telemetry: true,
  close_to_tray: true,
  message_alerts: false,
  channel: "stable",
  game: "auto",
  last_server_id: null,
  build_dir: null,
  download_limit_mbps: 0,
  build_full_check_at: 0,
  play_choice_done: true,
  stretch_aspect: false,
  launch_custom: "",
  launch_freq: 0,
  build_resolution_pending: false,
};

const listed: ServerItem = {
  id: "3f2504e0-4f89-11d3-9a0c-0305e82c3301",
  ip: "10.0.0.5",
  port: 27015,
  hostname: "BRENVO | Паблик",
  mode: "public",
  map: "de_dust2",
  players: 12,
  max: 32,
  country: "RU",
  password: false,
  promotion: null,
};

// The answers of a machine where Steam's copy of the game is ready.
function steamReady() {
  Object.assign(launcher.answers, {
    get_settings: () => settings,
    account: () => null,
    local_favorites: () => [],
    game_running: () => false,
    fetch_listing: () => ({ status: "updated", items: [listed] }),
    game_status: () => ({ steam_dir: "/steam", cs: { dir: "/steam/cs", branch: null, legacy: false, installed: true } }),
    build_status: () => ({ dir: "/build", installed: null, available: null, job: null, progress: null, error: null, running: false }),
    app_info: () => ({ startup: null, version: "0.2.16", api_url: "https://api.example/v1", updates: true }),
    update_info: () => null,
  });
}

let root: Root | null = null;
let state: AppState;

function Probe() {
  const seen = useAppState((all) => all);
  useEffect(() => {
    state = seen;
  });
  return null;
}

async function mount() {
  root = createRoot(document.createElement("div"));
  await act(async () => {
    root?.render(
      <AppStateProvider>
        <Probe />
      </AppStateProvider>,
    );
  });
  await act(flush);
}

beforeEach(() => {
  launcher.reset();
  localStorage.clear();
  steamReady();
});
afterEach(async () => {
  await act(async () => root?.unmount());
  root = null;
});

describe("useAppState", () => {
  it("fails outside the provider", () => {
    const quiet = vi.spyOn(console, "error").mockImplementation(() => {});
    const lonely = createRoot(document.createElement("div"));
    state = undefined as unknown as AppState;
    expect(() => act(() => lonely.render(<Probe />))).toThrow("useAppState вне AppStateProvider");
    quiet.mockRestore();
  });
});

describe("the history in the app state", () => {
  const guestKey = "brenvo.history.v1.guest";
  const stored = () => JSON.parse(localStorage.getItem(guestKey) ?? "null") as { id: string; kind: string }[] | null;

  it("records a confirmed visit only for a listed server", async () => {
    await mount();
    expect(state.history.ready).toBe(true);
    await act(async () => launcher.emit("server-connected", "not-listed"));
    expect(stored()).toBeNull();
    await act(async () => launcher.emit("server-connected", listed.id));
    expect(stored()).toEqual([expect.objectContaining({ id: listed.id, hostname: listed.hostname, kind: "connected" })]);
    expect(state.history.visits.map((visit) => visit.id)).toEqual([listed.id]);
  });

  it("records a Steam visit when a join goes through Steam, then reads the settings again", async () => {
    launcher.answers.play = () => "steam";
    await mount();
    expect(state.launch.canConnect).toBe(true);
    const reads = launcher.called("get_settings").length;
    await act(() => state.connectServer(listed.id, null, "10.0.0.5:27015"));
    expect(launcher.called("play").at(-1)?.args).toEqual({ id: listed.id, password: null, expectedAddress: "10.0.0.5:27015" });
    expect(stored()).toEqual([expect.objectContaining({ id: listed.id, kind: "steam" })]);
    await act(flush);
    expect(launcher.called("get_settings").length).toBe(reads + 1);
  });

  it("refuses a join while no game can take it", async () => {
    launcher.answers.game_status = () => null;
    await mount();
    expect(state.launch.button.kind).toBe("install");
    await expect(state.connectServer(listed.id)).rejects.toThrow("game_unavailable");
    expect(launcher.called("play")).toEqual([]);
  });

  it("waits for the account, and after a failed check waits for the network", async () => {
    const pending = deferred<unknown>();
    launcher.answers.account = () => pending.promise;
    await mount();
    expect(state.account).toBeUndefined();
    expect(state.history.ready).toBe(false);
    await act(async () => launcher.emit("server-connected", listed.id));
    expect(localStorage.length).toBe(0);

    await act(async () => pending.reject("сеть: нет ответа"));
    expect(state.accountFailed).toBe(true);
    expect(state.account).toBeNull();
    expect(state.history.ready).toBe(false);

    launcher.answers.account = () => ({ id: "7c9e6679-7425-40de-944b-e07fc1f90ae7", display_name: "Игрок", avatar_url: null });
    await act(async () => {
      window.dispatchEvent(new Event("online"));
      await flush();
    });
    expect(state.accountFailed).toBe(false);
    expect(state.history.ready).toBe(true);
    await act(async () => launcher.emit("server-connected", listed.id));
    expect(localStorage.getItem("brenvo.history.v1.account.7c9e6679-7425-40de-944b-e07fc1f90ae7")).not.toBeNull();
  });

  it("shows a damaged history as unreadable and clears it", async () => {
    localStorage.setItem(guestKey, JSON.stringify({ not: "a list" }));
    await mount();
    expect(state.history).toMatchObject({ ready: true, error: true, visits: [] });
    await act(async () => state.history.clear());
    expect(localStorage.getItem(guestKey)).toBeNull();
    expect(state.history.error).toBe(false);
  });

  it("reports a failed write until a write succeeds", async () => {
    await mount();
    const real = localStorage;
    const full = {
      getItem: (key: string) => real.getItem(key),
      setItem: () => {
        throw new Error("QuotaExceededError");
      },
    };
    vi.stubGlobal("localStorage", full);
    await act(async () => launcher.emit("server-connected", listed.id));
    expect(state.history.error).toBe(true);
    vi.unstubAllGlobals();
    await act(async () => launcher.emit("server-connected", listed.id));
    expect(state.history.error).toBe(false);
    expect(state.history.visits).toHaveLength(1);
  });
});

describe("the game flag", () => {
  it("pauses the listing while a game runs and fetches again when it ends", async () => {
    await mount();
    const fetches = () => launcher.called("fetch_listing").length;
    expect(fetches()).toBe(1);
    await act(async () => launcher.emit("game", true));
    expect(state.game).toBe(true);
    await act(async () => document.dispatchEvent(new Event("visibilitychange")));
    expect(fetches()).toBe(1);
    await act(async () => {
      launcher.emit("game", false);
      await flush();
    });
    expect(fetches()).toBe(2);
    expect(launcher.called("fetch_listing").at(-1)?.args).toEqual({ hasListing: true });
  });
});

describe("the launcher update", () => {
  const beta: UpdateInfo = { channel: "beta", version: "0.3.0", notes: null };
  const stable: UpdateInfo = { channel: "stable", version: "0.2.17", notes: "Исправления" };

  it("lets an event win over an older update_info answer, and hides another channel's offer", async () => {
    const answer = deferred<unknown>();
    launcher.answers.update_info = () => answer.promise;
    await mount();
    expect(state.update.supported).toBe(true);
    await act(async () => launcher.emit("update", beta));
    expect(state.update.available).toBeNull();
    await act(async () => answer.resolve(null));
    await act(async () => launcher.emit("update", stable));
    expect(state.update.available).toEqual(stable);
  });
});

describe("the settings", () => {
  it("runs calls one after another and keeps going after a failure", async () => {
    await mount();
    launcher.answers.set_settings = ({ value }) => {
      if ((value as Partial<Settings>).channel === "beta") throw "не удалось записать settings.json";
      return { ...settings, ...(value as Partial<Settings>) };
    };
    let failed: unknown;
    await act(async () => {
      const first = state.changePrefs({ channel: "beta" }).catch((failure: unknown) => (failed = failure));
      const second = state.changePrefs({ telemetry: false });
      await Promise.all([first, second]);
    });
    expect(failed).toBe("не удалось записать settings.json");
    expect(state.prefs?.telemetry).toBe(false);
    expect(state.prefsError).toBeNull();
    expect(launcher.called("set_settings").map((call) => call.args)).toEqual([
      { value: { channel: "beta" } },
      { value: { telemetry: false } },
    ]);
  });
});
