/*
 * The chats' small rules: how many lines arrived while the player looked away, the search
 * among the lines held, and the scrolling of a log that follows new lines near its bottom.
 */
import type { ChatLine } from "../../records/types";

/** The room every signed-in player shares; the others are servers' rooms. */
export const GENERAL_ROOM = "general";
export const SEARCH_LIMIT = 150;

export interface NewLines {
  /** The newest line the player has seen, or null before any line. */
  lastSeen: string | null;
  count: number;
}

/**
 * The count of others' lines after the last seen one. While the history is at its bottom,
 * the room is muted or the last seen line has left the log, everything counts as seen.
 */
export function newLines(
  lines: readonly ChatLine[],
  lastSeen: string | null,
  stuck: boolean,
  muted: boolean,
  viewer: string | null,
): NewLines {
  const seenAt = lastSeen === null ? -1 : lines.findIndex((line) => line.id === lastSeen);
  if (stuck || muted || seenAt < 0) return { lastSeen: lines.at(-1)?.id ?? null, count: 0 };
  const count = lines.slice(seenAt + 1).filter((line) => !line.account_id || line.account_id !== viewer).length;
  return { lastSeen, count };
}

/** What the new-line counter is worked out from; every change works it out again. */
export interface ChatView {
  /** Null until the first answer. */
  lines: ChatLine[] | null;
  /** The history is at its bottom. */
  stuck: boolean;
  muted: boolean;
  viewer: string | null;
  seen: NewLines;
}

export type ChatViewChange = { lines: ChatLine[] } | { stuck: boolean } | { muted: boolean };

export function initialChatView(viewer: string | null, muted: boolean): ChatView {
  return { lines: null, stuck: true, muted, viewer, seen: { lastSeen: null, count: 0 } };
}

export function changeChatView(state: ChatView, change: ChatViewChange): ChatView {
  if (Object.entries(change).every(([key, value]) => Object.is(state[key as keyof ChatView], value))) return state;
  const next = { ...state, ...change };
  const seen = newLines(next.lines ?? [], state.seen.lastSeen, next.stuck, next.muted, next.viewer);
  return { ...next, seen: seen.lastSeen === state.seen.lastSeen && seen.count === state.seen.count ? state.seen : seen };
}

/** The lines whose body or author name holds the query, ignoring case; none for an empty query. */
export function chatMatches(lines: readonly ChatLine[], query: string): ChatLine[] {
  const needle = query.trim().toLowerCase();
  if (needle === "") return [];
  return lines.filter((line) => line.body.toLowerCase().includes(needle) || line.display_name.toLowerCase().includes(needle));
}

/** The chosen match while it still matches, else the newest one. */
export function selectedMatch(matches: readonly ChatLine[], chosen: string | null): ChatLine | null {
  return matches.find((line) => line.id === chosen) ?? matches.at(-1) ?? null;
}

/** The match before (-1, older) or after (+1) the selected one, wrapping around. */
export function stepMatch(matches: readonly ChatLine[], selected: ChatLine | null, step: -1 | 1): ChatLine | null {
  if (matches.length === 0) return null;
  const at = selected === null ? -1 : matches.findIndex((line) => line.id === selected.id);
  const from = at < 0 ? matches.length - 1 : at;
  return matches[(from + step + matches.length) % matches.length] ?? null;
}

/** True while the element is scrolled to within `distance` pixels of its bottom. */
export function nearBottom(element: HTMLElement, distance: number): boolean {
  return element.scrollHeight - element.scrollTop - element.clientHeight < distance;
}

export function scrollToBottom(element: HTMLElement | null): void {
  if (element !== null) element.scrollTop = element.scrollHeight;
}
