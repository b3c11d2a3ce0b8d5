/*
 * The names of the back end's commands and events: the page's side of the contract. Every
 * wrapper in commands.ts and every subscription in events.ts names one of these (the types
 * below refuse any other), and a test compares both lists with what the back end registers and
 * sends (tools/backend-contract.test.ts), so a name added or renamed on one side alone fails.
 */

export const COMMANDS = [
  "app_info",
  "check_services",
  "update_info",
  "check_update",
  "install_update",
  "get_settings",
  "set_settings",
  "reset_resolution",
  "report_error",
  "take_pending_link",
  "open_site",
  "build_status",
  "build_check",
  "build_run",
  "build_uninstall",
  "pick_build_dir",
  "account",
  "profile",
  "inventory",
  "equip",
  "login",
  "cancel_login",
  "logout",
  "community_request",
  "profile_avatar",
  "fetch_listing",
  "request_pings",
  "play",
  "play_menu",
  "game_status",
  "game_running",
  "monitor_info",
  "local_favorites",
  "set_local_favorite",
  "steam_favorites",
  "add_steam_favorite",
  "create_shortcuts",
  "shortcuts_exist",
] as const;

export type CommandName = (typeof COMMANDS)[number];

export const EVENTS = [
  "ping",
  "game",
  "build",
  "favorites",
  "server-connected",
  "deep-link",
  "update",
  "update-progress",
] as const;

export type EventName = (typeof EVENTS)[number];
