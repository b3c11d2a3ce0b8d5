/*
 * The community feed's rules: paging, text folding, the bodies it sends, and the readers of the
 * service's answers. The answers are outside input: a reader keeps what the screen can show
 * (texts as texts, flags as booleans, a bounded number of entries) and drops the rest, so a
 * damaged answer can neither break the screen nor make it draw without end.
 */
import { byId, count, idOf, isFields, list, text, textOrNull, type Fields } from "../../records/read";
import type {
  CommunityComment,
  CommunityNotification,
  CommunityPost,
  MatchSummary,
  NewsItem,
} from "../../records/types";

export type FeedFilter = "all" | "posts" | "news" | "matches";
export const feedFilters: readonly FeedFilter[] = ["all", "posts", "news", "matches"];

export const FEED_PERIOD = 20000;
export const FEED_STEP = 25;
export const DISCUSSION_STEP = 50;
/** The service pages no further; the back end cuts larger offsets to it. */
export const OFFSET_LIMIT = 10000;

export const POST_LENGTH = 4000;
export const COMMENT_LENGTH = 2000;
export const REPORT_LENGTH = 500;
export const SCREENSHOT_BYTES = 10 * 1024 * 1024;
export const SCREENSHOT_TYPES = "image/png,image/jpeg,image/webp";

export const MATCHES_KEPT = 5;
const QUOTE_LENGTH = 150;

// Far above a page of the service (25 posts, 50 comments): only a damaged answer meets them.
const POSTS_HELD = 100;
const COMMENTS_HELD = 200;
const NEWS_HELD = 50;
const NOTIFICATIONS_HELD = 100;
const CHAT_ROOMS_HELD = 200;

export const backFrom = (offset: number, step: number) => Math.max(0, offset - step);
export const canGoForward = (offset: number, more: boolean) => more && offset < OFFSET_LIMIT;
export const pagerShown = (offset: number, more: boolean) => offset > 0 || more;

/** The first `count` characters (code points, so no letter is split in two). */
export function firstChars(text: string, count: number): string {
  // A code point takes at most two UTF-16 units: look no further than that into a long text.
  const points = Array.from(text.slice(0, count * 2));
  return points.length > count ? points.slice(0, count).join("") : text.slice(0, count * 2);
}

export interface Folded {
  text: string;
  /** The text is shorter than the body: it ends in "…" with a toggle. */
  cut: boolean;
}

/** The body cut to its first `lines` lines, then to its first `chars` characters. */
export function fold(body: string, lines: number, chars: number): Folded {
  const kept = firstChars(body.split("\n", lines).join("\n"), chars);
  return { text: kept, cut: kept.length < body.length };
}

export const foldPost = (body: string) => fold(body, 6, 420);
export const foldNews = (body: string) => fold(body, 3, 200);
export const quoteOf = (body: string) => firstChars(body, QUOTE_LENGTH);

/** The badge of an author: the first two characters of the name, upper-cased. */
export const initials = (name: string) => firstChars(name, 2).toUpperCase();

/** The Base64 part of a data URL: everything after its first comma. */
export function base64Part(dataUrl: string): string {
  const comma = dataUrl.indexOf(",");
  return comma < 0 ? "" : dataUrl.slice(comma + 1);
}

/** What a new post or comment sends; the keys without a value are left out. */
export function createBody(id: string, text: string, parentId: string | null, screenshot: string | null) {
  if (parentId !== null) return { id, text, parentId };
  if (screenshot !== null) return { id, text, image: base64Part(screenshot) };
  return { id, text };
}

// Readers of the service's answers.

/** What posts and comments share: the id, the author and the time. */
function readAuthored(entry: Fields) {
  const id = idOf(entry.id);
  if (id === null) return null;
  return {
    id,
    author_id: text(entry.author_id),
    display_name: text(entry.display_name),
    created_at: text(entry.created_at),
    mine: entry.mine === true,
  };
}

function readPost(entry: Fields): CommunityPost | null {
  const authored = readAuthored(entry);
  return authored && { ...authored, body: text(entry.body), has_image: entry.has_image === true };
}

function readComment(entry: Fields): CommunityComment | null {
  const authored = readAuthored(entry);
  return authored && { ...authored, parent_id: idOf(entry.parent_id), body: textOrNull(entry.body) };
}

function readNews(entry: Fields): NewsItem | null {
  const id = idOf(entry.id);
  if (id === null) return null;
  return { id, pinned: entry.pinned === true, created_at: text(entry.created_at), title: text(entry.title), body: text(entry.body) };
}

function readNotification(entry: Fields): CommunityNotification | null {
  const post = idOf(entry.post_id);
  const comment = idOf(entry.comment_id);
  if (post === null || comment === null) return null;
  return {
    post_id: post,
    comment_id: comment,
    display_name: text(entry.display_name),
    body: text(entry.body),
    read_at: textOrNull(entry.read_at),
  };
}

type Side = MatchSummary["winner"];
const sides: readonly Side[] = ["t", "ct", "draw"];

export type Match = Pick<MatchSummary, "id" | "map" | "ended_at" | "score_t" | "score_ct" | "winner">;

function readMatch(entry: Fields): Match | null {
  const id = idOf(entry.id);
  if (id === null) return null;
  const winner = sides.find((side) => side === entry.winner) ?? "draw";
  return {
    id,
    map: text(entry.map),
    ended_at: text(entry.ended_at),
    score_t: count(entry.score_t) ?? 0,
    score_ct: count(entry.score_ct) ?? 0,
    winner,
  };
}

export interface FeedPage {
  posts: CommunityPost[];
  news: NewsItem[];
  more: boolean;
}

export function readFeed(answer: unknown): FeedPage {
  const fields = isFields(answer) ? answer : {};
  return {
    posts: list(fields.items, readPost, byId, POSTS_HELD),
    news: list(fields.news, readNews, byId, NEWS_HELD),
    more: fields.more === true,
  };
}

export interface DiscussionPage {
  post: CommunityPost | null;
  comments: CommunityComment[];
  /** The offset of the page the service returned, or null when it did not say. */
  offset: number | null;
  more: boolean;
}

export function readDiscussion(answer: unknown): DiscussionPage {
  const fields = isFields(answer) ? answer : {};
  return {
    post: isFields(fields.post) ? readPost(fields.post) : null,
    comments: list(fields.comments, readComment, byId, COMMENTS_HELD),
    offset: count(fields.offset),
    more: fields.more === true,
  };
}

export interface Notifications {
  items: CommunityNotification[];
  unread: number;
}

export const noNotifications: Notifications = { items: [], unread: 0 };

export function readNotifications(answer: unknown): Notifications {
  const fields = isFields(answer) ? answer : {};
  return { items: list(fields.items, readNotification, (item) => item.comment_id, NOTIFICATIONS_HELD), unread: count(fields.unread) ?? 0 };
}

export function readMatches(answer: unknown): Match[] {
  return list(isFields(answer) ? answer.items : null, readMatch, byId, MATCHES_KEPT);
}

/** The `src` of a screenshot answer, as text (the caller still checks it is an image). */
export const imageOf = (answer: unknown) => (isFields(answer) ? answer.src : null);

/** The ids of the servers with a public chat room. */
export function readChatServers(answer: unknown): string[] {
  const ids = isFields(answer) && Array.isArray(answer.ids) ? answer.ids.slice(0, CHAT_ROOMS_HELD) : [];
  return [...new Set(ids.map(idOf).filter((id): id is string => id !== null))];
}
