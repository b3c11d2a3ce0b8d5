// The page bridge: everything the screens use to reach the launcher.
export * from "./commands";
export * from "./errors";
export * from "./events";
export { browserOnly, invoke, type Unlisten } from "./launcher";
export { installErrorReporting } from "./reporting";
export { DEFAULT_LAUNCH_CUSTOM } from "./settings";
export { localStore } from "./storage";
export type * from "./types";
export { isWindowShown } from "./windowShown";
