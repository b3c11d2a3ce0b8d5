/*
 * One wrapper per back-end command. Argument keys are camelCase; records passed inside an
 * argument keep their own snake_case keys. Each wrapper answers the command's JSON result or
 * rejects with its failure value; `errorText` turns any failure into the text to show or match.
 *
 * In an ordinary browser the wrappers that have a fixed answer give it; the others make the
 * call anyway, which fails because there is no bridge, so the caller's failure path runs.
 */
import type { Inventory, LauncherProfile } from "../records/types";
import * as preview from "./browserOnly";
import { browserOnly, invoke } from "./launcher";
import type { CommandName } from "./names";
import type {
  AppInfo,
  BuildJob,
  BuildStatus,
  CommunityRequest,
  GameStatus,
  ListingAnswer,
  LocalFavorite,
  Me,
  MonitorInfo,
  PingResult,
  Route,
  ServicesCheck,
  Settings,
  SettingsPatch,
  SitePage,
  SteamFavoriteAdded,
  SteamFavorites,
  UpdateInfo,
} from "./types";

/** A fixed answer in the browser preview, the launcher's otherwise. */
function answer<T>(command: CommandName, args: Record<string, unknown>, fixed: () => T | Promise<T>): Promise<T> {
  if (!browserOnly) return invoke<T>(command, args);
  try {
    return Promise.resolve(fixed());
  } catch (error) {
    return Promise.reject(error);
  }
}

// Launcher and settings.

// The first call's answer, shared by every later caller; a failure empties it for the next.
let appInfoCache: Promise<AppInfo> | null = null;

export function appInfo(): Promise<AppInfo> {
  if (appInfoCache === null) {
    const pending = invoke<AppInfo>("app_info");
    appInfoCache = pending;
    pending.catch(() => {
      if (appInfoCache === pending) appInfoCache = null;
    });
  }
  return appInfoCache;
}

export const getSettings = () => answer<Settings>("get_settings", {}, preview.fixedSettings);

export const setSettings = (value: SettingsPatch) =>
  answer<Settings>("set_settings", { value }, () => preview.mergeSettings(value));

export const resetResolution = () => answer<null>("reset_resolution", {}, () => null);

export const takePendingLink = () => answer<string | null>("take_pending_link", {}, () => null);

export const openSite = (page: SitePage) => answer<null>("open_site", { page }, () => null);

export const checkServices = () => invoke<ServicesCheck>("check_services");

export const updateInfo = () => answer<UpdateInfo | null>("update_info", {}, () => null);

export const checkUpdate = () => answer<UpdateInfo | null>("check_update", {}, () => null);

export const installUpdate = () => answer<null>("install_update", {}, () => null);

const REPORT_MESSAGE_LIMIT = 500;

/** Fire and forget: never awaited, and its failure never surfaces. */
export function reportError(code: string, message?: string): void {
  if (browserOnly) return;
  const args: Record<string, unknown> = { code };
  if (message !== undefined) args.message = message.slice(0, REPORT_MESSAGE_LIMIT);
  invoke<null>("report_error", args).catch(() => {});
}

// Servers and play.

export const fetchListing = (hasListing: boolean) =>
  answer<ListingAnswer>("fetch_listing", { hasListing }, () => preview.fetchListingFromOrigin(hasListing));

export const requestPings = (ids: string[]) => answer<PingResult[]>("request_pings", { ids }, () => []);

export const gameStatus = () => answer<GameStatus | null>("game_status", {}, () => null);

export const play = (id: string, password: string | null, expectedAddress: string | null) =>
  answer<Route>("play", { id, password, expectedAddress }, () => {
    preview.rememberLastServer(id);
    return "steam" as const;
  });

export const playMenu = () => answer<null>("play_menu", {}, () => null);

export const gameRunning = () => answer<boolean>("game_running", {}, () => false);

export const monitorInfo = () => answer<MonitorInfo | null>("monitor_info", {}, () => preview.fixedMonitor);

export const localFavorites = () => answer<LocalFavorite[]>("local_favorites", {}, preview.storedFavorites);

export const setLocalFavorite = (favorite: LocalFavorite, on: boolean) =>
  answer<LocalFavorite[]>("set_local_favorite", { favorite, on }, () => preview.storeFavorite(favorite, on));

export const steamFavorites = (ids: string[]) => answer<SteamFavorites | null>("steam_favorites", { ids }, () => null);

export const addSteamFavorite = (id: string) => invoke<SteamFavoriteAdded>("add_steam_favorite", { id });

export const createShortcuts = () => answer<null>("create_shortcuts", {}, () => null);

export const shortcutsExist = () => answer<boolean>("shortcuts_exist", {}, () => false);

// The game build.

export const buildStatus = () => answer<BuildStatus>("build_status", {}, () => ({ ...preview.fixedBuildStatus }));

export const buildCheck = () => invoke<BuildStatus>("build_check");

export const buildRun = (job: Exclude<BuildJob, "uninstall">) => invoke<BuildStatus>("build_run", { job });

export const buildUninstall = (removeUser: boolean) => invoke<BuildStatus>("build_uninstall", { removeUser });

export const pickBuildDir = () => invoke<BuildStatus>("pick_build_dir");

// Account and community.

export const BROWSER_LOGIN_REFUSED = "вход работает только в лаунчере";

export const account = () => answer<Me | null>("account", {}, () => null);

export const login = () =>
  answer<Me>("login", {}, () => Promise.reject<Me>(BROWSER_LOGIN_REFUSED));

export const cancelLogin = () => answer<null>("cancel_login", {}, () => null);

export const logout = () => answer<null>("logout", {}, () => null);

export const profile = () => answer<LauncherProfile | null>("profile", {}, () => null);

export const inventory = () => answer<Inventory>("inventory", {}, () => ({ items: [] }));

export const equip = (slot: string, ownedId: string | null) => invoke<null>("equip", { slot, ownedId });

export const profileAvatar = (url: string) => answer<string | null>("profile_avatar", { url }, () => null);

/** The social screens' one command: the service's JSON answer of one operation. */
export function communityRequest<T>(request: CommunityRequest): Promise<T> {
  const args: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(request)) if (value !== undefined) args[key] = value;
  return invoke<T>("community_request", args);
}
