// What the page learns about the machine: the network, whether a game runs, Steam's copy.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { gameRunning, gameStatus, onGame, type GameStatus } from "../bridge";
import { useSubscription } from "./useSubscription";

export function useOnline(): boolean {
  const [online, setOnline] = useState(() => navigator.onLine);
  useEffect(() => {
    const up = () => setOnline(true);
    const down = () => setOnline(false);
    window.addEventListener("online", up);
    window.addEventListener("offline", down);
    return () => {
      window.removeEventListener("online", up);
      window.removeEventListener("offline", down);
    };
  }, []);
  return online;
}

/** True while a game runs: asked once, then every "game" event. */
export function useGameFlag(): boolean {
  const [game, setGame] = useState(false);
  // An event is newer than any answer still on its way.
  const heard = useRef(false);
  useEffect(() => {
    let live = true;
    gameRunning().then(
      (running) => {
        if (live && !heard.current) setGame(running === true);
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  useSubscription(onGame, (running) => {
    heard.current = true;
    setGame(running === true);
  });
  return game;
}

/** Steam and its Counter-Strike 1.6, read at start and whenever the window gains focus. */
export function useSteamStatus() {
  const [status, setStatus] = useState<GameStatus | null>(null);
  const refresh = useCallback(() => {
    gameStatus().then(
      (answer) => setStatus(answer),
      () => setStatus(null),
    );
  }, []);
  useEffect(() => {
    refresh();
    window.addEventListener("focus", refresh);
    return () => window.removeEventListener("focus", refresh);
  }, [refresh]);
  return useMemo(() => ({ status, refresh }), [status, refresh]);
}
