import type { ServerItem } from "../../bridge";
import { t } from "../../dictionary/dictionary";
import type { Listing } from "../../state";
import { StatTile } from "../../theme/StatTile";

/** The lowest ping among the given servers; on equal pings the one first in the listing. */
export function bestPing(
  items: readonly ServerItem[],
  pinged: readonly ServerItem[],
  pings: ReadonlyMap<string, number | null>,
): { server: ServerItem; ms: number } | null {
  const ids = new Set(pinged.map((server) => server.id));
  let best: { server: ServerItem; ms: number } | null = null;
  for (const server of items) {
    const ms = ids.has(server.id) ? pings.get(server.id) : undefined;
    if (typeof ms === "number" && (best === null || ms < best.ms)) best = { server, ms };
  }
  return best;
}

/** Four figures over the list: players, servers, favourites and the best ping. */
export function SummaryTiles({
  listing,
  items,
  pinged,
  pings,
  favorites,
}: {
  listing: Listing;
  items: readonly ServerItem[];
  pinged: readonly ServerItem[];
  pings: ReadonlyMap<string, number | null>;
  favorites: number;
}) {
  const stale = listing.offline || listing.error !== null;
  const players = items.reduce((sum, server) => sum + server.players, 0);
  const busy = items.filter((server) => server.players > 0).length;
  const best = listing.offline ? null : bestPing(items, pinged, pings);
  let pingNote: string = t.servers.pingIdle;
  if (listing.offline) pingNote = t.servers.pingIdle;
  else if (best !== null) pingNote = best.server.hostname;
  else if (pinged.some((server) => !pings.has(server.id))) pingNote = t.servers.stats.pingWait;
  return (
    <div className="stat-tiles">
      <StatTile
        label={stale ? t.servers.stats.cachedPlayers : t.servers.stats.players}
        value={String(players)}
        note={t.servers.stats.notEmpty(busy)}
      />
      <StatTile label={t.servers.stats.servers} value={String(items.length)} note={t.servers.stats.inCatalog} />
      <StatTile label={t.servers.stats.favorites} value={String(favorites)} note={t.servers.stats.favoritesNote} />
      <StatTile label={t.servers.stats.ping} value={best === null ? "—" : `${best.ms} мс`} note={pingNote} />
    </div>
  );
}
