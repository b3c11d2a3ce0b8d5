/*
 * One subscription per back-end event. Each takes a handler and settles, once the
 * subscription stands, with the function that ends it. In the browser preview nothing is ever
 * delivered and the subscription is a no-op.
 */
import { listen, type Unlisten } from "./launcher";
import type { EventName } from "./names";
import type { BuildStatus, PingResult, UpdateInfo, UpdateProgress } from "./types";

type Handler<T> = (payload: T) => void;

function subscribe<T>(event: EventName) {
  return (handler: Handler<T>): Promise<Unlisten> => listen(event, (payload) => handler(payload as T));
}

/** Ping results that changed in one pass of the ping task. */
export const onPing = subscribe<PingResult[]>("ping");

/** True when a game started or runs, false when it ended. */
export const onGame = subscribe<boolean>("game");

export const onBuild = subscribe<BuildStatus>("build");

/** The launcher's favourites changed; the handler gets no payload. */
export const onFavorites = (handler: () => void): Promise<Unlisten> => listen("favorites", () => handler());

/** The id of the listed server that the game reports. */
export const onServerConnected = subscribe<string>("server-connected");

/** The id of a server from a connect link. */
export const onDeepLink = subscribe<string>("deep-link");

export const onUpdate = subscribe<UpdateInfo | null>("update");

export const onUpdateProgress = subscribe<UpdateProgress>("update-progress");
