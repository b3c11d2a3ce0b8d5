/*
 * The player directory's operations on the service, and the one way every social screen
 * changes a relationship. Answers are outside input, read into the shapes the views show.
 */
import { communityRequest } from "../../bridge";
import { byId, idOf, isFields, list, oneOf, text, textOrNull, type Fields } from "../../records/read";
import type { DirectoryEntry, DirectoryMode, DirectoryPage, RelationshipChange } from "../../records/types";
import { directoryModes } from "./texts";

/** One page of the directory. */
export const DIRECTORY_STEP = 12;
/** The back end refuses a longer search with "Слишком длинный запрос". */
export const SEARCH_LENGTH = 64;
// Far above a page of the service: only a damaged answer meets it.
const ENTRIES_HELD = 100;

const relationships = ["friends", "incoming", "outgoing"] as const;
export type OpenRelationship = (typeof relationships)[number];

export type RelationshipAction = "request" | "accept" | "decline" | "remove" | "block" | "unblock";

export interface RelationshipBody {
  action: RelationshipAction;
  /** For "remove": the status the player sees now, so a changed one is not removed by mistake. */
  expected?: string;
}

/** The new relationship as the service answers it, or null when it names none. */
export function readRelationshipChange(answer: unknown): OpenRelationship | null {
  return isFields(answer) ? oneOf(relationships, answer.relationship) : null;
}

export async function changeRelationship(accountId: string, body: RelationshipBody): Promise<RelationshipChange> {
  const relationship = readRelationshipChange(await communityRequest({ operation: "relationship", postId: accountId, body }));
  return relationship === null ? {} : { relationship };
}

function readEntry(entry: Fields): DirectoryEntry | null {
  const id = idOf(entry.id);
  const mode = oneOf(directoryModes, entry.mode);
  if (id === null || mode === null) return null;
  return {
    id,
    display_name: text(entry.display_name),
    avatar_url: textOrNull(entry.avatar_url),
    mode,
    relationship: oneOf(relationships, entry.relationship),
  };
}

export function readDirectoryPage(answer: unknown): DirectoryPage {
  const fields = isFields(answer) ? answer : {};
  return {
    items: list(fields.items, readEntry, byId, ENTRIES_HELD),
    more: fields.more === true,
    mode: oneOf(directoryModes, fields.mode),
  };
}

/** What the directory and its preview ask of the service; the screens that show them give it. */
export interface DirectoryClient {
  /** One page of players: the search text as given, trimmed by the caller, and the mode or "". */
  list: (text: string, offset: number, mode: DirectoryMode | "") => Promise<DirectoryPage>;
  /** Lists the player with this mode, or takes them out of the directory for null. */
  visibility: (mode: DirectoryMode | null) => Promise<unknown>;
  action: (accountId: string, action: RelationshipAction) => Promise<RelationshipChange>;
}

export const directoryClient: DirectoryClient = {
  list: async (search, offset, mode) =>
    readDirectoryPage(await communityRequest({ operation: "directory", postId: search, offset, commentId: mode })),
  visibility: (mode) => communityRequest({ operation: "directory_update", body: { mode } }),
  action: (accountId, action) => changeRelationship(accountId, { action }),
};
