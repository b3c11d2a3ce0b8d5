import { errorText } from "../bridge";

/** What the pollers need of the document: whether it is shown, and its visibility events. */
export type PollDocument = Pick<Document, "visibilityState" | "addEventListener" | "removeEventListener">;

/** What the pollers need of the window: its "online" and "focus" events. */
export type PollWindow = Pick<Window, "addEventListener" | "removeEventListener">;

export const DEFAULT_POLL_PERIOD = 5000;

/** Stops the poller when called: after it no callback is called again. */
export interface Poller {
  (): void;
  /** Runs now, or once more after the run in flight; nothing while the document is hidden. */
  refresh: () => void;
}

/**
 * The page's shared poller. It runs `fetch` at once, then every `period` ms while the document
 * is visible, and again when the document becomes visible, the network comes back or (with a
 * gate) the window gains focus. Runs never overlap: a trigger during a run asks for one more
 * run afterwards. Every run after the first asks the gate first and skips the fetch when it
 * says no. `onError` gets "" after each success and the error text after each failure.
 *
 * Answers the function that stops the poller; its `refresh` asks for a run the same way.
 */
export function pollWhileVisible<T>(
  doc: PollDocument,
  win: PollWindow,
  fetch: () => Promise<T>,
  onData: (data: T) => void,
  onError: (text: string) => void,
  gate?: () => boolean | Promise<boolean>,
  period: number = DEFAULT_POLL_PERIOD,
): Poller {
  let live = true;
  let inFlight = false;
  let rerun = false;
  let first = true;
  const visible = () => doc.visibilityState !== "hidden";

  async function run(): Promise<void> {
    inFlight = true;
    const ungated = first;
    first = false;
    try {
      let outcome: { data: T } | { error: string };
      try {
        if (!ungated && gate !== undefined && !(await gate())) return;
        outcome = { data: await fetch() };
      } catch (failure) {
        outcome = { error: errorText(failure) };
      }
      if (!live) return;
      if ("data" in outcome) {
        onData(outcome.data);
        onError("");
      } else {
        onError(outcome.error);
      }
    } finally {
      inFlight = false;
      if (live && rerun && visible()) {
        rerun = false;
        void run();
      }
    }
  }

  const trigger = () => {
    if (!live) return;
    if (!visible()) rerun = false;
    else if (inFlight) rerun = true;
    else void run();
  };

  void run();
  const timer = setInterval(() => {
    if (live && visible() && !inFlight) void run();
  }, period);
  doc.addEventListener("visibilitychange", trigger);
  win.addEventListener("online", trigger);
  if (gate !== undefined) win.addEventListener("focus", trigger);

  const stop = () => {
    live = false;
    clearInterval(timer);
    doc.removeEventListener("visibilitychange", trigger);
    win.removeEventListener("online", trigger);
    if (gate !== undefined) win.removeEventListener("focus", trigger);
  };
  return Object.assign(stop, { refresh: trigger });
}
