// The page's shared state and the poller its screens share.
export { AppStateProvider, GAME_UNAVAILABLE, useAppState } from "./AppState";
export { HISTORY_LIMIT, HISTORY_PREFIX, historyKey, type Visit, type VisitKind } from "./history";
export { launchButtonState, progressPercent, usesBuildRoute, type LaunchButton, type LaunchKind } from "./launch";
export { DEFAULT_POLL_PERIOD, pollWhileVisible } from "./poll";
export type * from "./types";
