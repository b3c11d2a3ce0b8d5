/*
 * The lines of one public chat room, fetched with a cursor: after the first answer a request
 * asks only for the lines after the last one held, with the visibility token of the last
 * answer. Every 15th request, and the first after a failure, asks for the whole room again,
 * so lines that were edited away or hidden from the viewer leave the log.
 */
import { errorText } from "../../bridge";
import type { ChatLine, ChatPage } from "../../records/types";
import type { PollDocument, PollWindow } from "../../state/poll";

export const CHAT_LINE_LIMIT = 100;
export const CHAT_POLL_PERIOD = 4000;
// Requests between two full ones: the counter runs 0 to 14 and 0 asks for everything.
const FULL_EVERY = 15;

export interface ChatRequest {
  /** The id of the last line held, for an incremental request. */
  after?: string;
  visibility?: string;
}

function isText(value: unknown): value is string {
  return typeof value === "string";
}

/** A line as the view can show it, or null for an entry it cannot. */
export function readChatLine(value: unknown): ChatLine | null {
  if (typeof value !== "object" || value === null) return null;
  const line = value as Record<string, unknown>;
  if (!isText(line.id) || line.id === "" || !isText(line.display_name) || !isText(line.body)) return null;
  if (!isText(line.created_at)) return null;
  const accountId = isText(line.account_id) ? line.account_id : null;
  const avatarUrl = isText(line.avatar_url) ? line.avatar_url : null;
  const origin = line.origin === "game" ? "game" : "brenvo";
  const read: ChatLine = {
    id: line.id,
    account_id: accountId,
    display_name: line.display_name,
    avatar_url: avatarUrl,
    origin,
    created_at: line.created_at,
    body: line.body,
  };
  if (isText(line.reply_to)) read.reply_to = line.reply_to;
  return read;
}

function readItems(page: unknown): ChatLine[] {
  const items = (page as Partial<ChatPage> | null)?.items;
  if (!Array.isArray(items)) return [];
  const lines: ChatLine[] = [];
  for (const item of items) {
    const line = readChatLine(item);
    if (line !== null) lines.push(line);
  }
  return lines;
}

/** Lines merged by id: a line held already is replaced in its place, a new one is appended. */
export function mergeLines(held: readonly ChatLine[], arrived: readonly ChatLine[]): ChatLine[] {
  const merged = [...held];
  const at = new Map(merged.map((line, index) => [line.id, index]));
  for (const line of arrived) {
    const index = at.get(line.id);
    if (index === undefined) {
      at.set(line.id, merged.length);
      merged.push(line);
    } else {
      merged[index] = line;
    }
  }
  return merged.slice(-CHAT_LINE_LIMIT);
}

export interface ChatLogOptions {
  fetch: (request: ChatRequest) => Promise<unknown>;
  /** The lines held, oldest first, whenever they changed. */
  onLines: (lines: ChatLine[]) => void;
  /** "" after a success, the failure's text after a failure. */
  onError: (text: string) => void;
  doc: PollDocument;
  win: PollWindow;
  period?: number;
}

export interface ChatLog {
  /** A refresh now; one asked for while another runs follows right after it. */
  refresh(): void;
  /** No more requests; late answers are dropped. */
  stop(): void;
}

/**
 * Starts the log: a refresh at once, then one `period` after each refresh has finished while
 * the document is visible, and at once when it becomes visible or the network comes back.
 */
export function createChatLog({ fetch, onLines, onError, doc, win, period = CHAT_POLL_PERIOD }: ChatLogOptions): ChatLog {
  let lines: ChatLine[] = [];
  let token: string | null = null;
  let counter = 0;
  let alive = true;
  let inFlight = false;
  let runAgain = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const visible = () => doc.visibilityState !== "hidden";

  const schedule = () => {
    clearTimeout(timer);
    timer = setTimeout(() => {
      if (visible()) void refresh();
    }, period);
  };

  async function refresh(): Promise<void> {
    if (!alive) return;
    if (inFlight) {
      runAgain = true;
      return;
    }
    inFlight = true;
    const last = lines.at(-1);
    const sent = counter !== 0 && last !== undefined && token !== null ? token : null;
    const request: ChatRequest = sent !== null && last !== undefined ? { after: last.id, visibility: sent } : {};
    try {
      const page: unknown = await fetch(request);
      if (!alive) return;
      const answer = (page ?? {}) as Partial<ChatPage>;
      const items = readItems(page);
      const incremental = sent !== null && answer.incremental === true && answer.visibility === sent;
      if (!incremental) {
        lines = mergeLines([], items);
        onLines(lines);
      } else if (items.length > 0) {
        lines = mergeLines(lines, items);
        onLines(lines);
      }
      token = isText(answer.visibility) ? answer.visibility : null;
      counter = (counter + 1) % FULL_EVERY;
      onError("");
    } catch (failure) {
      if (!alive) return;
      counter = 0;
      onError(errorText(failure));
    } finally {
      inFlight = false;
      if (alive) {
        if (runAgain) {
          runAgain = false;
          void refresh();
        } else {
          schedule();
        }
      }
    }
  }

  const wake = () => {
    if (visible()) void refresh();
  };
  doc.addEventListener("visibilitychange", wake);
  win.addEventListener("online", wake);
  void refresh();

  return {
    refresh: () => void refresh(),
    stop() {
      alive = false;
      clearTimeout(timer);
      doc.removeEventListener("visibilitychange", wake);
      win.removeEventListener("online", wake);
    },
  };
}
