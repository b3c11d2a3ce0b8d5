/*
 * A scriptable stand-in for the bridge the launcher injects, for the page's unit tests. The
 * bridge module decides once, when it loads, whether the launcher is there, so a test imports
 * this module before any module of the page: importing it installs the stand-in.
 */
import { act, type ReactNode } from "react";
import { createRoot, type Root } from "react-dom/client";
import type { ServerItem, Settings } from "../bridge";
import { flush } from "../state/testing";

export { deferred, flush } from "../state/testing";

type Handler = (payload: unknown) => void;
type AnswerFn = (args: Record<string, unknown>) => unknown;

const answers: Record<string, AnswerFn> = {};
const calls: { command: string; args: Record<string, unknown> }[] = [];
const listeners = new Map<string, Set<Handler>>();
const windowState = { visible: true, minimised: false };

Object.defineProperty(window, "__BRENVO__", {
  configurable: true,
  value: {
    invoke(command: string, args: Record<string, unknown>) {
      calls.push({ command, args });
      const answer = answers[command];
      if (answer === undefined) return Promise.reject(`Command ${command} not found`);
      return Promise.resolve().then(() => answer(args));
    },
    listen(event: string, handler: Handler) {
      const set = listeners.get(event) ?? new Set<Handler>();
      set.add(handler);
      listeners.set(event, set);
      return () => set.delete(handler);
    },
    window: (query: "visible" | "minimised") => Promise.resolve(windowState[query]),
  },
});

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export const launcher = {
  /** Each command's answer: a value, a promise, or a throw (the failure). */
  answers,
  calls,
  /** What the launcher says of the page's window. */
  windowState,
  emit: (event: string, payload?: unknown) => listeners.get(event)?.forEach((handler) => handler(payload)),
  called: (command: string) => calls.filter((call) => call.command === command),
  reset() {
    for (const key of Object.keys(answers)) delete answers[key];
    calls.length = 0;
    listeners.clear();
    Object.assign(windowState, { visible: true, minimised: false });
  },
};

export const settings: Settings = {
  telemetry: true,
  close_to_tray: true,
  message_alerts: false,
  channel: "stable",
  game: "auto",
  last_server_id: null,
  build_dir: null,
  download_limit_mbps: 0,
  build_full_check_at: 0,
  play_choice_done: true,
  stretch_aspect: false,
  launch_custom: "",
  launch_freq: 0,
  build_resolution_pending: false,
};

export const listed: ServerItem = {
  id: "3f2504e0-4f89-11d3-9a0c-0305e82c3301",
  ip: "10.0.0.5",
  port: 27015,
  hostname: "BRENVO | Паблик",
  mode: "public",
  map: "de_dust2",
  players: 12,
  max: 32,
  country: "RU",
  password: false,
  promotion: null,
};

export const noBuild = { dir: "/build", installed: null, available: null, job: null, progress: null, error: null, running: false };

/** The answers of a machine where Steam's copy of the game is ready and no build is installed. */
export function steamReady(): void {
  Object.assign(answers, {
    get_settings: () => settings,
    account: () => null,
    local_favorites: () => [],
    game_running: () => false,
    fetch_listing: () => ({ status: "updated", items: [listed] }),
    request_pings: () => [],
    game_status: () => ({ steam_dir: "/steam", cs: { dir: "/steam/cs", branch: null, legacy: false, installed: true } }),
    build_status: () => noBuild,
    app_info: () => ({ startup: null, version: "0.2.16", api_url: "https://api.example/v1", updates: true }),
    update_info: () => null,
  });
}

let root: Root | null = null;

/** Renders into a detached element; `unmount` ends it (each test's afterEach). */
export async function render(node: ReactNode): Promise<HTMLElement> {
  const element = document.createElement("div");
  document.body.append(element);
  root = createRoot(element);
  await act(async () => root?.render(node));
  await act(flush);
  return element;
}

export async function unmount(): Promise<void> {
  await act(async () => root?.unmount());
  root = null;
  document.body.replaceChildren();
}

/** Clicks and lets what the click started settle. */
export async function click(target: Element | null | undefined): Promise<void> {
  if (!(target instanceof HTMLElement)) throw new Error("nothing to click");
  await act(async () => target.click());
  await act(flush);
}

/** Types into a field the way React hears it: the value, then an input event. */
export async function typeInto(field: HTMLInputElement | null, text: string): Promise<void> {
  if (field === null) throw new Error("no field");
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set?.call(field, text);
    field.dispatchEvent(new Event("input", { bubbles: true }));
  });
}
