import { useCallback, useEffect, useState } from "react";
import {
  account as fetchAccount,
  errorText,
  localFavorites,
  onFavorites,
  setLocalFavorite,
  type LocalFavorite,
  type Me,
} from "../bridge";
import type { FavoriteServer } from "./types";
import { useSubscription } from "./useSubscription";

/**
 * The signed-in player and the launcher's favourites, loaded together at start and again on
 * every reload (a refresh asked for by a screen, or a "favorites" event).
 */
export function useAccount() {
  const [account, setAccount] = useState<Me | null | undefined>(undefined);
  // Undefined while pending: the history waits for it.
  const [accountId, setAccountId] = useState<string | null | undefined>(undefined);
  const [accountFailed, setAccountFailed] = useState(false);
  const [favorites, setFavorites] = useState<LocalFavorite[]>([]);
  const [favoriteError, setFavoriteError] = useState<string | null>(null);
  const [reloads, setReloads] = useState(0);

  useEffect(() => {
    // Answers of an older reload are dropped.
    let current = true;
    fetchAccount().then(
      (me) => {
        if (!current) return;
        setAccount(me);
        setAccountId(me === null ? null : me.id);
        setAccountFailed(false);
      },
      () => {
        if (!current) return;
        setAccountFailed(true);
        setAccount((last) => (last === undefined ? null : last));
      },
    );
    localFavorites().then(
      (list) => current && setFavorites(list),
      () => current && setFavorites([]),
    );
    return () => {
      current = false;
    };
  }, [reloads]);

  const refreshAccount = useCallback(() => {
    setAccountId(undefined);
    setAccountFailed(false);
    setReloads((count) => count + 1);
  }, []);

  useSubscription(onFavorites, () => setReloads((count) => count + 1));

  // After a failed check, the network coming back is the moment to try again.
  useEffect(() => {
    if (!accountFailed) return;
    window.addEventListener("online", refreshAccount);
    return () => window.removeEventListener("online", refreshAccount);
  }, [accountFailed, refreshAccount]);

  const isFavorite = useCallback((id: string) => favorites.some((entry) => entry.id === id), [favorites]);

  const toggleFavorite = useCallback(
    async (server: FavoriteServer) => {
      const on = !isFavorite(server.id);
      setFavoriteError(null);
      try {
        const favorite = { id: server.id, hostname: server.hostname, address: `${server.ip}:${server.port}` };
        setFavorites(await setLocalFavorite(favorite, on));
      } catch (failure) {
        setFavoriteError(errorText(failure));
      }
    },
    [isFavorite],
  );

  return { account, accountId, accountFailed, refreshAccount, favorites, isFavorite, toggleFavorite, favoriteError };
}
