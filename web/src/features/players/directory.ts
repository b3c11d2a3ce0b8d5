// The player directory's rules: what a friend request sends and says, and the own listing.
import type { DirectoryMode } from "../../records/types";
import type { OpenRelationship, RelationshipAction } from "./directoryClient";
import { directoryTexts } from "./texts";

/** The search waits this long after the last key, so typing sends one query. */
export const SEARCH_DELAY = 320;
/** How many players the preview shows. */
export const PREVIEW_SHOWN = 3;

/** An incoming request is answered by accepting it. */
export const requestAction = (relationship: OpenRelationship | null): RelationshipAction =>
  relationship === "incoming" ? "accept" : "request";

export function requestStatus(relationship: OpenRelationship): string {
  if (relationship === "friends") return directoryTexts.nowFriends;
  if (relationship === "incoming") return directoryTexts.alreadyIncoming;
  return directoryTexts.requested;
}

/** The player's own listing: undefined until known, null while not listed. */
export type OwnMode = DirectoryMode | null | undefined;

/** Pressing the main button on the listed mode leaves the directory; any other choice is saved. */
export const nextOwnMode = (chosen: DirectoryMode, own: OwnMode): DirectoryMode | null => (chosen === own ? null : chosen);

export type OwnButton = "hide" | "save" | "add";

export function ownButton(chosen: DirectoryMode, own: OwnMode): OwnButton {
  if (chosen === own) return "hide";
  return own === null || own === undefined ? "add" : "save";
}

/** A search, a filter or a later page is set: an empty answer is "no matches", not "nobody yet". */
export const narrowed = (search: string, mode: DirectoryMode | "", offset: number) =>
  search.trim() !== "" || mode !== "" || offset > 0;
