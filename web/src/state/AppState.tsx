/*
 * The page's shared state: everything more than one screen needs, kept current through the
 * launcher's commands and events. Screens read the part they show with `useAppState`.
 */
import { createContext, useContext, useEffect, useState, type ReactNode } from "react";
import { createApp } from "./app";
import type { AppStore } from "./part";
import { useStore } from "./store";
import type { AppState } from "./types";

const StoreContext = createContext<AppStore | null>(null);

function required(store: AppStore | null): AppStore {
  if (store === null) throw new Error("useAppState вне AppStateProvider");
  return store;
}

/**
 * What `select` picks of the app state. The component re-renders only when that changes, so
 * pick only what the component shows.
 */
export function useAppState<S>(select: (state: AppState) => S): S {
  return useStore(required(useContext(StoreContext)), select);
}

export function AppStateProvider({ children }: { children: ReactNode }) {
  const [app] = useState(createApp);
  useEffect(() => app.start(), [app]);
  return <StoreContext.Provider value={app.store}>{children}</StoreContext.Provider>;
}
