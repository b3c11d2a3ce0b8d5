import { useEffect, useState } from "react";
import { communityRequest, isWindowShown } from "../../bridge";
import { pollWhileVisible } from "../../state";
import { readRecentPlayers, readRelationships, type Players, type PlayersAnswer } from "./friends";

export const FRIENDS_PERIOD = 20000;
// The recent players change slowly: they are asked again only this long after the last full answer.
export const FULL_ANSWER_AGE = 60000;
// Presence older than this may be wrong (a friend left the game), so it is not shown.
export const PRESENCE_LIFE = 45000;

async function askPlayers(full: boolean): Promise<PlayersAnswer> {
  const relationships = communityRequest({ operation: "relationships" });
  if (!full) return { relationships: readRelationships(await relationships), recent: null };
  const [recent, current] = await Promise.all([communityRequest({ operation: "recent_players" }), relationships]);
  return { relationships: readRelationships(current), recent: readRecentPlayers(recent) };
}

export interface FriendsPoll {
  /** Null until the first answer. */
  players: Players | null;
  /** The last answer is recent, and the page was seen online since. */
  fresh: boolean;
  loadError: string | null;
}

/**
 * The friends and the recent players, polled while `active` holds and the window is shown.
 * Each start (and each change of `restart`) begins with a full answer.
 */
export function useFriendsPoll(active: boolean, restart: number): FriendsPoll {
  const [players, setPlayers] = useState<Players | null>(null);
  const [fresh, setFresh] = useState(false);
  const [loadError, setLoadError] = useState<string | null>(null);

  useEffect(() => {
    if (!active) return;
    let lastFull: number | null = null;
    let expiry: ReturnType<typeof setTimeout> | undefined;
    const stale = () => {
      clearTimeout(expiry);
      setFresh(false);
    };
    const onVisibility = () => document.visibilityState === "hidden" && stale();
    const stop = pollWhileVisible(
      document,
      window,
      async () => {
        const full = lastFull === null || Date.now() - lastFull >= FULL_ANSWER_AGE;
        const answer = await askPlayers(full);
        // The age counts from when the answer arrived, however long it took.
        if (full) lastFull = Date.now();
        return answer;
      },
      (answer) => {
        setPlayers((previous) => ({ relationships: answer.relationships, recent: answer.recent ?? previous?.recent ?? [] }));
        clearTimeout(expiry);
        if (navigator.onLine && document.visibilityState !== "hidden") {
          setFresh(true);
          expiry = setTimeout(stale, PRESENCE_LIFE);
        }
      },
      (text) => setLoadError(text === "" ? null : text),
      () => isWindowShown(),
      FRIENDS_PERIOD,
    );
    document.addEventListener("visibilitychange", onVisibility);
    window.addEventListener("offline", stale);
    return () => {
      stop();
      stale();
      document.removeEventListener("visibilitychange", onVisibility);
      window.removeEventListener("offline", stale);
    };
  }, [active, restart]);

  return { players, fresh, loadError };
}
