/*
 * The page's shared state: everything more than one screen needs, kept current through the
 * launcher's commands and events. Screens read it with useAppState.
 */
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { createShortcuts, isBuildModified, play } from "../bridge";
import { t } from "../dictionary/dictionary";
import { launchButtonState, usesBuildRoute, type LaunchButton } from "./launch";
import type { AppState, Launch } from "./types";
import { useAccount } from "./useAccount";
import { useBuild } from "./useBuild";
import { useGameFlag, useOnline, useSteamStatus } from "./useDevice";
import { useHistory } from "./useHistory";
import { useLauncherUpdate } from "./useLauncherUpdate";
import { useListing } from "./useListing";
import { usePrefs } from "./usePrefs";

/** The page's own failure when no game can take a server now (read by describePlayError). */
export const GAME_UNAVAILABLE = "game_unavailable";

const AppStateContext = createContext<AppState | null>(null);

export function useAppState(): AppState {
  const state = useContext(AppStateContext);
  if (state === null) throw new Error("useAppState вне AppStateProvider");
  return state;
}

export function AppStateProvider({ children }: { children: ReactNode }) {
  const { prefs, prefsError, changePrefs, reloadPrefs } = usePrefs();
  const account = useAccount();
  const game = useGameFlag();
  const listing = useListing(game);
  const online = useOnline();
  const steam = useSteamStatus();
  const build = useBuild(reloadPrefs);
  const update = useLauncherUpdate(prefs);
  const history = useHistory(account.accountId, listing.items);

  // The launch: which route, what the button offers, one start at a time.
  const [starting, setStarting] = useState(false);
  const startBusy = useRef(false);
  const status = build.status;
  const statusRef = useRef(status);
  useEffect(() => {
    statusRef.current = status;
  });
  const route = {
    game: prefs?.game ?? "auto",
    steamInstalled: steam.status?.cs?.installed === true,
    buildInstalled: status !== null && status.installed !== null,
    job: status?.job ?? null,
  };
  const button = launchButtonState({
    ...route,
    progress: status?.progress ?? null,
    running: game || status?.running === true,
    mandatory: status?.available?.mandatory === true,
    damaged: build.damaged,
  });
  const usesBuild = usesBuildRoute(route);
  const canConnect = online && !starting && (button.kind === "launch" || button.kind === "running");
  const { markDamaged } = build;

  const run = useCallback(
    async <T,>(task: () => Promise<T>): Promise<T> => {
      if (startBusy.current) throw new Error(t.launch.starting);
      startBusy.current = true;
      setStarting(true);
      try {
        return await task();
      } catch (failure) {
        const dir = statusRef.current?.dir;
        if (dir && isBuildModified(failure)) markDamaged(dir);
        throw failure;
      } finally {
        startBusy.current = false;
        setStarting(false);
      }
    },
    [markDamaged],
  );

  // Rebuilt from its content, so the record changes only when the button does.
  const { kind } = button;
  const percent = button.kind === "installing" ? button.percent : null;
  const launch = useMemo<Launch>(
    () => ({
      button: (kind === "installing" ? { kind, percent } : { kind }) as LaunchButton,
      usesBuild,
      canConnect,
      starting,
      run,
    }),
    [kind, percent, usesBuild, canConnect, starting, run],
  );

  const { record } = history;
  const connectServer = useCallback(
    async (serverId: string, password?: string | null, expectedAddress?: string | null) => {
      if (!canConnect) throw new Error(GAME_UNAVAILABLE);
      await run(async () => {
        const taken = await play(serverId, password ?? null, expectedAddress ?? null);
        if (taken === "steam") record(serverId, "steam");
      });
      // The back end stored the server as the last one.
      reloadPrefs();
    },
    [canConnect, run, record, reloadPrefs],
  );

  // Shortcuts asked for during an install are made once the install has finished.
  const [shortcutsWanted, setShortcutsWanted] = useState(false);
  useEffect(() => {
    if (!shortcutsWanted || status === null || status.installed === null || status.job === "install") return;
    setShortcutsWanted(false);
    createShortcuts().catch(() => {});
  }, [shortcutsWanted, status]);

  const value = useMemo<AppState>(
    () => ({
      listing,
      launch,
      history,
      accountFailed: account.accountFailed,
      favorites: account.favorites,
      isFavorite: account.isFavorite,
      toggleFavorite: account.toggleFavorite,
      favoriteError: account.favoriteError,
      account: account.account,
      refreshAccount: account.refreshAccount,
      game,
      update,
      build,
      prefs,
      changePrefs,
      prefsError,
      connectServer,
      steam,
      shortcutsAfterInstall: setShortcutsWanted,
    }),
    [
      listing,
      launch,
      history,
      account.accountFailed,
      account.favorites,
      account.isFavorite,
      account.toggleFavorite,
      account.favoriteError,
      account.account,
      account.refreshAccount,
      game,
      update,
      build,
      prefs,
      changePrefs,
      prefsError,
      connectServer,
      steam,
    ],
  );
  return <AppStateContext.Provider value={value}>{children}</AppStateContext.Provider>;
}
