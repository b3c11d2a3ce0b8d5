import {
  account as fetchAccount,
  errorText,
  localFavorites,
  onFavorites,
  setLocalFavorite,
  type LocalFavorite,
} from "../bridge";
import { listen } from "./latest";
import { on, stopAll, type AppStore, type Part } from "./part";
import type { FavoriteServer } from "./types";

type AccountKeys =
  | "account"
  | "accountId"
  | "accountFailed"
  | "refreshAccount"
  | "favorites"
  | "isFavorite"
  | "toggleFavorite"
  | "favoriteError";

function membership(favorites: readonly LocalFavorite[]) {
  return (id: string) => favorites.some((entry) => entry.id === id);
}

/**
 * The signed-in player and the launcher's favourites, loaded together at start and again on
 * every reload (a refresh asked for by a screen, or a "favorites" event).
 */
export function accountPart(store: AppStore): Part<AccountKeys> {
  // Answers of an older reload are dropped.
  let generation = 0;
  const setFavorites = (favorites: LocalFavorite[]) =>
    store.update((state) => ({ ...state, favorites, isFavorite: membership(favorites) }));

  const load = () => {
    const mine = ++generation;
    fetchAccount().then(
      (me) => {
        if (mine !== generation) return;
        store.update((state) => ({ ...state, account: me, accountId: me === null ? null : me.id, accountFailed: false }));
      },
      () => {
        if (mine !== generation) return;
        store.update((state) => ({ ...state, accountFailed: true, account: state.account === undefined ? null : state.account }));
      },
    );
    localFavorites().then(
      (list) => mine === generation && setFavorites(list),
      () => mine === generation && setFavorites([]),
    );
  };

  const refreshAccount = () => {
    store.update((state) => ({ ...state, accountId: undefined, accountFailed: false }));
    load();
  };

  const toggleFavorite = async (server: FavoriteServer) => {
    const on = !store.get().isFavorite(server.id);
    store.update((state) => ({ ...state, favoriteError: null }));
    try {
      const favorite = { id: server.id, hostname: server.hostname, address: `${server.ip}:${server.port}` };
      setFavorites(await setLocalFavorite(favorite, on));
    } catch (failure) {
      store.update((state) => ({ ...state, favoriteError: errorText(failure) }));
    }
  };

  return {
    state: {
      account: undefined,
      accountId: undefined,
      accountFailed: false,
      refreshAccount,
      favorites: [],
      isFavorite: membership([]),
      toggleFavorite,
      favoriteError: null,
    },
    start() {
      load();
      return stopAll(
        listen<void>(onFavorites, load),
        // After a failed check, the network coming back is the moment to try again.
        on(window, "online", () => {
          if (store.get().accountFailed) refreshAccount();
        }),
      );
    },
  };
}
