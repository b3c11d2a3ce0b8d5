import type { ServerItem } from "../../bridge";

const EASY_MODES = new Set(["public", "classic"]);

function score(server: ServerItem): number {
  let points = 0;
  if (server.players > 0) points += 4;
  if (EASY_MODES.has((server.mode ?? "").toLowerCase())) points += 2;
  if (server.brenvo === true) points += 1;
  return points;
}

/**
 * The one server the home screen offers: the newest visit's server while it is listed (full
 * or locked alike), else the best open server with a free place. Ties go to more players,
 * then to the earlier server in the listing.
 */
export function suggestServer(items: readonly ServerItem[], newestVisitId: string | undefined): ServerItem | null {
  const visited = newestVisitId === undefined ? undefined : items.find((server) => server.id === newestVisitId);
  if (visited !== undefined) return visited;
  let best: ServerItem | null = null;
  let bestScore = -1;
  for (const server of items) {
    if (server.password || !(server.max > 0) || !(server.max > server.players)) continue;
    const points = score(server);
    if (best === null || points > bestScore || (points === bestScore && server.players > best.players)) {
      best = server;
      bestScore = points;
    }
  }
  return best;
}
