// The page's shared state and the poller its screens share.
export { createApp, type App } from "./app";
export { AppStateProvider, useAppState } from "./AppState";
export { HISTORY_LIMIT, HISTORY_PREFIX, historyKey, type Visit, type VisitKind } from "./history";
export {
  GAME_UNAVAILABLE,
  launchButtonState,
  progressPercent,
  usesBuildRoute,
  type LaunchButton,
  type LaunchKind,
} from "./launch";
export { DEFAULT_POLL_PERIOD, pollWhileVisible, type Poller } from "./poll";
export { useAnswer } from "./useAnswer";
export { useLive } from "./useLive";
export { useSubscription } from "./useSubscription";
export type * from "./types";
