/*
 * Which way the game starts and what the launch button offers, worked out from the settings,
 * Steam's copy of the game, the build and the game flag.
 */
import { createShortcuts, isBuildModified, play, type BuildJob, type GameChoice } from "../bridge";
import { t } from "../dictionary/dictionary";
import type { AppStore, Part } from "./part";
import { reloadPrefs } from "./prefs";
import { shallowEqual } from "./store";
import type { AppData, Launch } from "./types";

export interface RouteInput {
  /** The settings' choice; "auto" while the settings are not loaded. */
  game: GameChoice;
  /** Steam's Counter-Strike 1.6 is installed. */
  steamInstalled: boolean;
  buildInstalled: boolean;
  job: BuildJob | null;
}

/** True when the game starts from the community build rather than through Steam. */
export function usesBuildRoute({ game, steamInstalled, buildInstalled, job }: RouteInput): boolean {
  if (game === "build") return true;
  return game !== "steam" && !steamInstalled && (buildInstalled || job !== null);
}

export interface LaunchInput extends RouteInput {
  progress: { downloaded: number; total: number } | null;
  running: boolean;
  /** The offered build update is mandatory. */
  mandatory: boolean;
  /** The build's files were last found modified. */
  damaged: boolean;
}

export type LaunchButton =
  | { kind: "running" }
  | { kind: "uninstalling" }
  | { kind: "installing"; percent: number | null }
  | { kind: "update" }
  | { kind: "repair" }
  | { kind: "launch" }
  | { kind: "install" };

export type LaunchKind = LaunchButton["kind"];

export function progressPercent(progress: { downloaded: number; total: number } | null): number | null {
  if (progress === null || !(progress.total > 0)) return null;
  return Math.min(100, Math.round((progress.downloaded / progress.total) * 100));
}

/** The first rule that holds decides. */
export function launchButtonState(input: LaunchInput): LaunchButton {
  if (input.running) return { kind: "running" };
  const build = usesBuildRoute(input);
  if (build && input.job === "uninstall") return { kind: "uninstalling" };
  if (build && input.job !== null) return { kind: "installing", percent: progressPercent(input.progress) };
  if (build && input.buildInstalled && input.mandatory) return { kind: "update" };
  if (build && input.buildInstalled && input.damaged) return { kind: "repair" };
  if (build ? input.buildInstalled : input.steamInstalled) return { kind: "launch" };
  return { kind: "install" };
}

/** The page's own failure when no game can take a server now (read by describePlayError). */
export const GAME_UNAVAILABLE = "game_unavailable";

/** The launch record from the rest of the state; its parts keep their identity while unchanged. */
export function deriveLaunch(state: AppData): Launch {
  const { launch } = state;
  const status = state.build.status;
  const route: RouteInput = {
    game: state.prefs?.game ?? "auto",
    steamInstalled: state.steam.status?.cs?.installed === true,
    buildInstalled: status !== null && status.installed !== null,
    job: status?.job ?? null,
  };
  const computed = launchButtonState({
    ...route,
    progress: status?.progress ?? null,
    running: state.game || status?.running === true,
    mandatory: status?.available?.mandatory === true,
    damaged: state.build.damaged,
  });
  const button = shallowEqual(computed, launch.button) ? launch.button : computed;
  const usesBuild = usesBuildRoute(route);
  const canConnect = state.online && !launch.starting && (button.kind === "launch" || button.kind === "running");
  if (button === launch.button && usesBuild === launch.usesBuild && canConnect === launch.canConnect) return launch;
  return { ...launch, button, usesBuild, canConnect };
}

/** Starting the game: one start at a time, joins onto servers, shortcuts after an install. */
export function launchPart(store: AppStore): Part<"launch" | "connectServer" | "shortcutsAfterInstall"> {
  let busy = false;
  let shortcutsWanted = false;
  const setStarting = (starting: boolean) =>
    store.update((state) => ({ ...state, launch: { ...state.launch, starting } }));

  const run = async <T,>(task: () => Promise<T>): Promise<T> => {
    if (busy) throw new Error(t.launch.starting);
    busy = true;
    setStarting(true);
    try {
      return await task();
    } catch (failure) {
      const { build } = store.get();
      const dir = build.status?.dir;
      if (dir && isBuildModified(failure)) build.markDamaged(dir);
      throw failure;
    } finally {
      busy = false;
      setStarting(false);
    }
  };

  const connectServer = async (serverId: string, password?: string | null, expectedAddress?: string | null) => {
    if (!store.get().launch.canConnect) throw new Error(GAME_UNAVAILABLE);
    await run(async () => {
      const taken = await play(serverId, password ?? null, expectedAddress ?? null);
      if (taken === "steam") store.get().history.record(serverId, "steam");
    });
    // The back end stored the server as the last one.
    reloadPrefs(store);
  };

  // Shortcuts asked for during an install are made once the install has finished.
  const makeShortcutsWhenInstalled = () => {
    const status = store.get().build.status;
    if (!shortcutsWanted || status === null || status.installed === null || status.job === "install") return;
    shortcutsWanted = false;
    createShortcuts().catch(() => {});
  };

  return {
    state: {
      launch: { button: { kind: "install" }, usesBuild: false, canConnect: false, starting: false, run },
      connectServer,
      shortcutsAfterInstall: (on) => {
        shortcutsWanted = on;
        makeShortcutsWhenInstalled();
      },
    },
    start: () => store.subscribe(makeShortcutsWhenInstalled),
  };
}
