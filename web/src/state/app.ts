/*
 * The app state assembled from its parts: one store, created once per page, whose parts start
 * together and stop together.
 */
import { accountPart } from "./account";
import { buildPart } from "./build";
import { devicePart } from "./device";
import { historyPart } from "./history";
import { deriveLaunch, launchPart } from "./launch";
import { launcherUpdatePart, offerForChannel } from "./launcherUpdate";
import { listingPart } from "./listing";
import { stopAll, type AppStore } from "./part";
import { prefsPart } from "./prefs";
import { createStore, withPart } from "./store";
import type { AppData } from "./types";

// The values computed from several parts, recomputed after every change.
function derive(state: AppData): AppData {
  const available = offerForChannel(state);
  const update = available === state.update.available ? state.update : { ...state.update, available };
  return withPart(withPart(state, "launch", deriveLaunch(state)), "update", update);
}

export interface App {
  store: AppStore;
  /** Starts every part; answers the function that stops them. */
  start(): () => void;
}

export function createApp(): App {
  const starts: Array<() => () => void> = [];
  const store = createStore<AppData>((self) => {
    const parts = {
      prefs: prefsPart(self),
      account: accountPart(self),
      device: devicePart(self),
      listing: listingPart(self),
      build: buildPart(self),
      update: launcherUpdatePart(self),
      history: historyPart(self),
      launch: launchPart(self),
    };
    for (const part of Object.values(parts)) starts.push(part.start);
    return {
      ...parts.prefs.state,
      ...parts.account.state,
      ...parts.device.state,
      ...parts.listing.state,
      ...parts.build.state,
      ...parts.update.state,
      ...parts.history.state,
      ...parts.launch.state,
    };
  }, derive);
  return {
    store,
    start: () => stopAll(...starts.map((start) => start())),
  };
}
