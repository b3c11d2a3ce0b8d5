// Small readings of a listed server that every screen with servers shares.
import type { ServerItem } from "../../bridge";
import { t } from "../../dictionary/dictionary";
import type { Listing } from "../../state";

/** The address as the launcher and Steam write it: ip:port. */
export function serverAddress(server: Pick<ServerItem, "ip" | "port">): string {
  return `${server.ip}:${server.port}`;
}

/** A server with no free place; a server that announces no places at all is not full. */
export function isFull(server: Pick<ServerItem, "players" | "max">): boolean {
  return server.max > 0 && server.players >= server.max;
}

export function playersText(server: Pick<ServerItem, "players" | "max">): string {
  return `${server.players} / ${server.max}`;
}

/** What stands in place of a server that the current listing does not hold. */
export function unlistedText(listing: Pick<Listing, "offline" | "error" | "items">): string {
  if (listing.offline || listing.error !== null) return t.servers.unavailable;
  if (listing.items === null) return t.servers.loading;
  return t.servers.unknown;
}

export interface PingShown {
  text: string;
  className: "muted" | "ping-good" | "ping-ok" | "ping-bad";
}

/** A ping cell: "…" before any result, "—" for no answer (and for everything while offline). */
export function pingShown(ms: number | null | undefined, offline: boolean): PingShown {
  if (offline) return { text: "—", className: "muted" };
  if (ms === undefined) return { text: "…", className: "muted" };
  if (ms === null) return { text: "—", className: "muted" };
  if (ms < 60) return { text: String(ms), className: "ping-good" };
  if (ms < 120) return { text: String(ms), className: "ping-ok" };
  return { text: String(ms), className: "ping-bad" };
}

const modeNames: Readonly<Record<string, string>> = {
  classic: "Классика",
  public: "Паблик",
  mix: "Микс 5×5",
  "5x5": "Микс 5×5",
  csdm: "CSDM",
  war: "Клановые войны",
};

/** A mode's shown name, looked up lower-cased; a mode of its own is shown as it is. */
export function modeName(mode: string): string {
  const lower = mode.toLowerCase();
  return Object.hasOwn(modeNames, lower) ? (modeNames[lower] ?? mode) : mode;
}
