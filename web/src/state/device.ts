// What the page learns about the machine: the network, whether a game runs, Steam's copy.
import { gameRunning, gameStatus, onGame, type GameStatus } from "../bridge";
import { latest, listen } from "./latest";
import { on, stopAll, type AppStore, type Part } from "./part";

export function devicePart(store: AppStore): Part<"online" | "game" | "steam"> {
  const setSteam = (status: GameStatus | null) =>
    store.update((state) => ({ ...state, steam: { ...state.steam, status } }));
  // Steam and its Counter-Strike 1.6, read at start and whenever the window gains focus.
  const refresh = () => {
    gameStatus().then(setSteam, () => setSteam(null));
  };
  const setOnline = (online: boolean) => () => store.update((state) => ({ ...state, online }));

  return {
    state: { online: navigator.onLine, game: false, steam: { status: null, refresh } },
    start() {
      // True while a game runs: asked once, then every "game" event.
      const game = latest<boolean>((running) => store.update((state) => ({ ...state, game: running === true })));
      game.answer(gameRunning).catch(() => {});
      refresh();
      return stopAll(
        listen(onGame, game.event),
        on(window, "online", setOnline(true)),
        on(window, "offline", setOnline(false)),
        on(window, "focus", refresh),
      );
    },
  };
}
