/*
 * The fixed answers of an ordinary browser (a development preview without the launcher). They
 * let the screens be looked at; nothing here pretends to reach a back end.
 */
import { localStore } from "./storage";
import { DEFAULT_LAUNCH_CUSTOM } from "./settings";
import type { BuildStatus, ListingAnswer, LocalFavorite, MonitorInfo, ServerItem, Settings, SettingsPatch } from "./types";

export const FAVORITES_KEY = "brenvo-fav";

function initialSettings(): Settings {
  return {
    telemetry: true,
    close_to_tray: true,
    message_alerts: false,
    channel: "stable",
    game: "auto",
    last_server_id: null,
    build_dir: null,
    download_limit_mbps: 0,
    build_full_check_at: 0,
    play_choice_done: false,
    stretch_aspect: false,
    launch_custom: DEFAULT_LAUNCH_CUSTOM,
    launch_freq: 0,
    build_resolution_pending: true,
  };
}

// One record for the page's life, changed only by the preview's own calls.
let settings = initialSettings();

export function fixedSettings(): Settings {
  return { ...settings };
}

export function mergeSettings(patch: SettingsPatch): Settings {
  settings = { ...settings, ...patch };
  return { ...settings };
}

export function rememberLastServer(id: string): void {
  settings = { ...settings, last_server_id: id };
}

export const fixedBuildStatus: BuildStatus = {
  dir: "C:\\Users\\user\\AppData\\Local\\BRENVO\\CS 1.6",
  installed: null,
  available: null,
  job: null,
  progress: null,
  error: null,
  running: false,
};

export const fixedMonitor: MonitorInfo = { width: 2560, height: 1440, freq: 165, rates: [60, 120, 144, 165] };

function isFavorite(value: unknown): value is LocalFavorite {
  if (typeof value !== "object" || value === null) return false;
  const entry = value as Record<string, unknown>;
  return typeof entry.id === "string" && typeof entry.hostname === "string" && typeof entry.address === "string";
}

/** The stored favourites; a missing, unreadable or damaged value is an empty list. */
export function storedFavorites(): LocalFavorite[] {
  try {
    const text = localStore()?.getItem(FAVORITES_KEY);
    if (text == null) return [];
    const value: unknown = JSON.parse(text);
    if (!Array.isArray(value)) return [];
    return value.filter(isFavorite).map(({ id, hostname, address }) => ({ id, hostname, address }));
  } catch {
    return [];
  }
}

export function storeFavorite(favorite: LocalFavorite, on: boolean): LocalFavorite[] {
  const list = storedFavorites().filter((entry) => entry.id !== favorite.id);
  if (on) list.push({ id: favorite.id, hostname: favorite.hostname, address: favorite.address });
  try {
    localStore()?.setItem(FAVORITES_KEY, JSON.stringify(list));
  } catch {
    // A preview without storage keeps working with what it answered.
  }
  return list;
}

/** The listing straight from the page's own origin, as a development server proxies it. */
export async function fetchListingFromOrigin(hasListing: boolean): Promise<ListingAnswer> {
  const response = await fetch("/v1/launcher/listing", { cache: "no-store" });
  if (response.status === 304 && hasListing) return { status: "not_modified" };
  if (response.status < 200 || response.status > 299) throw new Error(`API ответил ${response.status}`);
  const body = (await response.json()) as { items: ServerItem[] };
  return { status: "updated", items: body.items };
}
