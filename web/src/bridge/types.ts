// Shapes of the back end's answers and event payloads, as the launcher writes them.

export type Channel = "stable" | "beta";
export type GameChoice = "auto" | "steam" | "build";

/** The settings record; `get_settings` and `set_settings` answer all of it. */
export interface Settings {
  telemetry: boolean;
  close_to_tray: boolean;
  message_alerts: boolean;
  channel: Channel;
  game: GameChoice;
  last_server_id: string | null;
  build_dir: string | null;
  download_limit_mbps: number;
  build_full_check_at: number;
  play_choice_done: boolean;
  stretch_aspect: boolean;
  launch_custom: string;
  launch_freq: number;
  build_resolution_pending: boolean;
  // Kept by the play flow; the page never reads them.
  nick_guest_tag?: string;
  nick_last_auto?: string | null;
}

/** The fields that `set_settings` accepts; any other is refused by the back end. */
export type SettingsPatch = Partial<
  Pick<
    Settings,
    | "telemetry"
    | "close_to_tray"
    | "message_alerts"
    | "channel"
    | "game"
    | "download_limit_mbps"
    | "play_choice_done"
    | "stretch_aspect"
    | "launch_custom"
    | "launch_freq"
  >
>;

export interface AppInfo {
  startup: { setup_ms: number; interface_ms: number } | null;
  version: string;
  api_url: string;
  updates: boolean;
}

export interface UpdateInfo {
  channel: Channel;
  version: string;
  notes: string | null;
}

export interface UpdateProgress {
  downloaded: number;
  total: number | null;
}

export type ServiceState = "ok" | "missing" | "error" | "offline";

export interface ServicesCheck {
  api: ServiceState;
  cdn: ServiceState;
  free_bytes: number | null;
}

export interface Promotion {
  top: number | null;
  mode_top: number | null;
  highlight: boolean;
}

/** One listed server, with the eleven keys the back end forwards. */
export interface ServerItem {
  id: string;
  ip: string;
  port: number;
  hostname: string;
  mode: string | null;
  map: string;
  players: number;
  max: number;
  country: string | null;
  password: boolean;
  promotion: Promotion | null;
  /** Sent by the service's own records only (the browser preview); absent in the launcher. */
  brenvo?: boolean;
}

export type ListingAnswer = { status: "updated"; items: ServerItem[] } | { status: "not_modified" };

export interface PingResult {
  id: string;
  address: string;
  ms: number | null;
}

export interface CsInstall {
  dir: string;
  branch: string | null;
  legacy: boolean;
  installed: boolean;
}

export interface GameStatus {
  steam_dir: string | null;
  cs: CsInstall | null;
}

export type Route = "build" | "steam";

export interface LocalFavorite {
  id: string;
  hostname: string;
  address: string;
}

export interface SteamFavorites {
  account: { account_id: number; name: string } | null;
  steam_running: boolean;
  in_steam: string[];
}

export interface SteamFavoriteAdded {
  account: string;
  method: "steam_api" | "file";
}

/** The signed-in player as the launcher knows them. */
export interface Me {
  id: string;
  display_name: string;
  avatar_url: string | null;
}

export type SitePage =
  | "profile"
  | "participant"
  | "link_steam"
  | "balance"
  | "coins"
  | "premium"
  | "shop"
  | "market"
  | "register"
  | "servers_5x5";

export type BuildJob = "install" | "update" | "repair" | "uninstall";

/** The answer of the five build commands and the payload of the "build" event. */
export interface BuildStatus {
  dir: string;
  installed: { version: string; channel: string } | null;
  available: { version: string; mandatory: boolean; download: number } | null;
  job: BuildJob | null;
  progress: { downloaded: number; total: number } | null;
  error: string | null;
  running: boolean;
}

export interface MonitorInfo {
  width: number;
  height: number;
  freq: number;
  rates: number[];
}

/** Arguments of `community_request`; each operation names the ones it needs. */
export interface CommunityRequest {
  operation: string;
  offset?: number;
  postId?: string;
  commentId?: string;
  visibility?: string;
  body?: unknown;
}
