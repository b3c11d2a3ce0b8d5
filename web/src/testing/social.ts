import type { ChatLine, DialogSummary, DirectoryEntry, Relationship } from "../records/types";
import { launcher } from "./fakeLauncher";
import { testId } from "./records";

/** One answer of the community command's fake, from the call's arguments. */
export type Operation = (args: Record<string, unknown>) => unknown;

/**
 * Answers the fake launcher's `community_request` by the call's operation, looked up in
 * `operations` at each call (so a test may change an entry); any other operation fails.
 */
export function answerOperations(operations: Record<string, Operation>): void {
  launcher.answers.community_request = (args) => {
    const operation = operations[String(args.operation)];
    if (operation === undefined) throw `нет операции ${String(args.operation)}`;
    return operation(args);
  };
}

/** Line n of a public chat room, written on the site by one of three players. */
export function chatLine(n: number, fields: Partial<ChatLine> = {}): ChatLine {
  return {
    id: `line-${n}`,
    account_id: `account-${n % 3}`,
    display_name: `Игрок ${n}`,
    avatar_url: null,
    origin: "brenvo",
    created_at: "2025-03-01T18:00:00Z",
    body: `строка ${n}`,
    ...fields,
  };
}

/** A dialog whose last message, from the peer, was "привет". */
export function dialogSummary(id: string, fields: Partial<DialogSummary> = {}): DialogSummary {
  return {
    id,
    display_name: id,
    avatar_url: null,
    created_at: "2025-03-01T18:00:00Z",
    unread: 0,
    mine: false,
    invitation: false,
    preview: "привет",
    ...fields,
  };
}

/** Player n's relationship: a friend who plays nowhere, unless told otherwise. */
export function relationship(n: number, display_name: string, fields: Partial<Relationship> = {}): Relationship {
  return { id: testId(3, n), display_name, avatar_url: null, status: "friends", game_server: null, game_revision: null, ...fields };
}

/** Player n in the directory, looking for a public server, with no relationship unless told. */
export function directoryEntry(n: number, fields: Partial<DirectoryEntry> = {}): DirectoryEntry {
  return { id: testId(3, n), display_name: `Игрок ${n}`, avatar_url: null, mode: "public", relationship: null, ...fields };
}
