/*
 * The page's one way to the launcher's back end. The launcher injects a bridge object before
 * any page script runs (see web/README.md, "The launcher bridge"); this module finds it once,
 * when it loads, and every command wrapper and event subscription goes through it.
 *
 * Three situations:
 * - "launcher": the bridge is there; calls and events go to the back end.
 * - "browser": an ordinary browser (a development preview): no bridge, no launcher scheme.
 *   Some wrappers then give fixed answers, the rest fail.
 * - "missing": the page runs under the launcher's own scheme but the bridge is absent. That is
 *   a broken launcher, not a preview, so every call and subscription fails instead of handing
 *   out fixed answers that would look like success.
 */
import type { CommandName, EventName } from "./names";

/** The global name under which the launcher injects its bridge. */
export const BRIDGE_GLOBAL = "__BRENVO__";

/** The launcher serves the page under this scheme (brenvo-app://app/index.html). */
export const LAUNCHER_SCHEME = "brenvo-app:";

export type Unlisten = () => void;

export type WindowQuery = "visible" | "minimised";

/** What the launcher injects on `window` (see web/README.md for the whole contract). */
export interface LauncherBridge {
  /** Resolves with the command's JSON answer; rejects with its failure value (a string, or null). */
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  /** Calls the handler with each payload of the event until the returned function is called. */
  listen(event: string, handler: (payload: unknown) => void): Unlisten;
  /** Answers one question about the page's own window. */
  window(query: WindowQuery): Promise<boolean>;
}

export type BridgeMode =
  | { kind: "launcher"; bridge: LauncherBridge }
  | { kind: "browser" }
  | { kind: "missing" };

/** The text of every failure while the bridge is missing. */
export const NO_BRIDGE = "нет связи с лаунчером";

function isBridge(value: unknown): value is LauncherBridge {
  if (typeof value !== "object" || value === null) return false;
  const candidate = value as Record<string, unknown>;
  return (
    typeof candidate.invoke === "function" &&
    typeof candidate.listen === "function" &&
    typeof candidate.window === "function"
  );
}

export function detectMode(scope: typeof globalThis): BridgeMode {
  const win = (scope as { window?: Window & typeof globalThis }).window;
  if (win === undefined) return { kind: "browser" };
  const bridge = (win as unknown as Record<string, unknown>)[BRIDGE_GLOBAL];
  if (isBridge(bridge)) return { kind: "launcher", bridge };
  return win.location?.protocol === LAUNCHER_SCHEME ? { kind: "missing" } : { kind: "browser" };
}

export const mode: BridgeMode = detectMode(globalThis);

/** True in an ordinary browser, where the fixed answers stand in for the back end. */
export const browserOnly = mode.kind === "browser";

/** The plain command call: the answer, or the back end's failure value as the rejection. */
export function invoke<T>(command: CommandName, args: Record<string, unknown> = {}): Promise<T> {
  if (mode.kind !== "launcher") return Promise.reject(new Error(NO_BRIDGE));
  try {
    return mode.bridge.invoke(command, args) as Promise<T>;
  } catch (error) {
    return Promise.reject(error);
  }
}

/** Subscribes to an event; the promise settles once the subscription stands (or failed). */
export function listen(event: EventName, handler: (payload: unknown) => void): Promise<Unlisten> {
  switch (mode.kind) {
    case "browser":
      return Promise.resolve(() => {});
    case "missing":
      return Promise.reject(new Error(NO_BRIDGE));
    case "launcher":
      try {
        return Promise.resolve(mode.bridge.listen(event, handler));
      } catch (error) {
        return Promise.reject(error);
      }
  }
}

/** Asks the launcher about the page's window. */
export function queryWindow(query: WindowQuery): Promise<boolean> {
  if (mode.kind !== "launcher") return Promise.reject(new Error(NO_BRIDGE));
  try {
    return mode.bridge.window(query);
  } catch (error) {
    return Promise.reject(error);
  }
}
