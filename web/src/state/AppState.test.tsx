import { deferred, flush, launcher, listed, noBuild, render, settings, steamReady, unmount } from "../testing/fakeLauncher";
import { act, useEffect } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { BuildStatus, Settings, UpdateInfo } from "../bridge";
import { AppStateProvider, useAppState, type AppState } from "./index";

let state: AppState;

function Probe() {
  const seen = useAppState((all) => all);
  useEffect(() => {
    state = seen;
  });
  return null;
}

async function mount() {
  await render(
    <AppStateProvider>
      <Probe />
    </AppStateProvider>,
  );
}

beforeEach(() => {
  launcher.reset();
  localStorage.clear();
  steamReady();
});
afterEach(unmount);

describe("useAppState", () => {
  it("fails outside the provider", () => {
    const quiet = vi.spyOn(console, "error").mockImplementation(() => {});
    const lonely = createRoot(document.createElement("div"));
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

describe("the build status", () => {
  const installing: BuildStatus = { ...noBuild, job: "install", progress: { downloaded: 512, total: 1024 } };

  it("drops a status answer that an event has overtaken", async () => {
    const answer = deferred<unknown>();
    launcher.answers.build_status = () => answer.promise;
    launcher.answers.game_status = () => null;
    await mount();
    await act(async () => launcher.emit("build", installing));
    await act(async () => answer.resolve(noBuild));
    expect(state.build.status).toEqual(installing);
    expect(state.launch.button).toEqual({ kind: "installing", percent: 50 });
  });

  it("asks again after a failed job, and an event meanwhile still wins", async () => {
    await mount();
    const again = deferred<unknown>();
    launcher.answers.build_run = () => {
      throw "обрыв соединения";
    };
    launcher.answers.build_status = () => again.promise;
    await act(() => state.build.run("install"));
    expect(state.build.error).toBe("обрыв соединения");
    await act(async () => launcher.emit("build", { ...noBuild, error: "обрыв соединения" }));
    await act(async () => again.resolve(installing));
    expect(state.build.status?.job).toBeNull();
  });

  it("takes a job's answer when no event came, and a clean one clears the damaged mark", async () => {
    const installed: BuildStatus = { ...noBuild, installed: { version: "1.2.0", channel: "stable" } };
    launcher.answers.build_status = () => installed;
    launcher.answers.game_status = () => null;
    launcher.answers.play_menu = () => {
      throw "файлы сборки изменены (3): нажмите «Проверить файлы» в Настройках";
    };
    launcher.answers.build_run = () => installed;
    await mount();
    expect(state.launch.button.kind).toBe("launch");
    await act(() => state.launch.run(() => Promise.reject("файлы сборки изменены (3)")).catch(() => {}));
    expect(state.launch.button.kind).toBe("repair");
    await act(() => state.build.run("repair"));
    expect(launcher.called("build_run").map((call) => call.args)).toEqual([{ job: "repair" }]);
    expect(state.launch.button.kind).toBe("launch");
  });
});
