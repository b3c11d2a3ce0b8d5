/*
 * The friends screen's rules: its four lists with the search, who counts as playing, and the
 * readers of the service's answers (outside input, read into the shapes the screen shows).
 */
import { byId, count, idOf, isFields, list, oneOf, text, textOrNull, type Fields } from "../../records/read";
import type { RecentPlayer, Relationship, RelationshipStatus } from "../../records/types";

export type FriendList = "friends" | "requests" | "recent" | "blocked";
export const friendLists: readonly FriendList[] = ["friends", "requests", "recent", "blocked"];

const statuses: readonly RelationshipStatus[] = ["friends", "incoming", "outgoing", "blocked"];
// Far more than a player keeps; only a damaged answer meets it.
const PLAYERS_HELD = 1000;

/** What one poll brought: the relationships, and the recent players when it asked for them. */
export interface PlayersAnswer {
  relationships: Relationship[];
  recent: RecentPlayer[] | null;
}

export interface Players {
  relationships: Relationship[];
  recent: RecentPlayer[];
}

function readRelationship(entry: Fields): Relationship | null {
  const id = idOf(entry.id);
  const status = oneOf(statuses, entry.status);
  if (id === null || status === null) return null;
  const relationship: Relationship = {
    id,
    display_name: text(entry.display_name),
    avatar_url: textOrNull(entry.avatar_url),
    status,
    game_server: textOrNull(entry.game_server),
    game_revision: textOrNull(entry.game_revision),
  };
  const unread = count(entry.unread);
  if (unread !== null) relationship.unread = unread;
  return relationship;
}

function readRecentPlayer(entry: Fields): RecentPlayer | null {
  const id = idOf(entry.id);
  if (id === null) return null;
  return { id, display_name: text(entry.display_name), avatar_url: textOrNull(entry.avatar_url), last_played_at: text(entry.last_played_at) };
}

export const readRelationships = (answer: unknown) =>
  list(isFields(answer) ? answer.items : null, readRelationship, byId, PLAYERS_HELD);

export const readRecentPlayers = (answer: unknown) =>
  list(isFields(answer) ? answer.items : null, readRecentPlayer, byId, PLAYERS_HELD);

/** The friend's game as the service answers it now; either part may be missing. */
export function readFriendGame(answer: unknown): { game_revision: string | null; server_id: string | null } {
  const fields = isFields(answer) ? answer : {};
  return { game_revision: textOrNull(fields.game_revision), server_id: textOrNull(fields.server_id) };
}

/** The show-game-status switch, or null when the answer does not say. */
export const readShowGameStatus = (answer: unknown) =>
  isFields(answer) && typeof answer.show_game_status === "boolean" ? answer.show_game_status : null;

/** A player of the lists: a relationship, a recent player, or a recent player with its relationship's data. */
export interface PlayerRow {
  id: string;
  display_name: string;
  avatar_url: string | null;
  /** Null for a recent player with no relationship. */
  status: RelationshipStatus | null;
  game_server: string | null;
  game_revision: string | null;
  unread: number;
  /** Recent players only. */
  last_played_at: string | null;
}

const rowOf = (relationship: Relationship): PlayerRow => ({
  ...relationship,
  unread: relationship.unread ?? 0,
  last_played_at: null,
});

/** Trimmed, composed (NFC) and lower-cased with Russian rules, so "Й" typed either way matches. */
export const searchKey = (value: string) => value.trim().normalize("NFC").toLocaleLowerCase("ru-RU");

/** Presence is fresh and there is no load error: who plays now can be shown and joined. */
export interface Presence {
  fresh: boolean;
  failed: boolean;
}

export const isPlaying = (row: PlayerRow, presence: Presence) =>
  row.status === "friends" && presence.fresh && !presence.failed && Boolean(row.game_server);

export const canJoin = (row: PlayerRow, presence: Presence) => isPlaying(row, presence) && Boolean(row.game_revision);

/** The four lists, each filtered by the search. */
export function friendRows(players: Players | null, search: string, presence: Presence): Record<FriendList, PlayerRow[]> {
  const key = searchKey(search);
  const shown = (row: PlayerRow) => searchKey(row.display_name).includes(key);
  const relationships = (players?.relationships ?? []).map(rowOf);
  const withStatus = (status: RelationshipStatus) => relationships.filter((row) => row.status === status && shown(row));
  const byRelationship = new Map(relationships.map((row) => [row.id, row]));
  // Playing first, then the most unread; otherwise the answer's order (the sort is stable).
  const friends = withStatus("friends").sort(
    (a, b) => Number(isPlaying(b, presence)) - Number(isPlaying(a, presence)) || b.unread - a.unread,
  );
  const recent = (players?.recent ?? [])
    .map((player): PlayerRow => {
      const known = byRelationship.get(player.id);
      return known === undefined
        ? { ...player, status: null, game_server: null, game_revision: null, unread: 0 }
        : { ...known, last_played_at: player.last_played_at };
    })
    .filter((row) => row.status !== "blocked" && shown(row));
  return {
    friends,
    requests: [...withStatus("incoming"), ...withStatus("outgoing")],
    recent,
    blocked: withStatus("blocked"),
  };
}

/** Incoming requests, whatever the search. */
export const incomingCount = (players: Players | null) =>
  (players?.relationships ?? []).filter((relationship) => relationship.status === "incoming").length;
