// The thread's rules: its order, where the unread messages start, invitations and the send body.
import type { ServerItem } from "../../bridge";
import type { DirectMessage, MessageThread } from "../../records/types";
import type { SendBody } from "./messagesClient";
import { messageTexts } from "./texts";

/** Oldest first (the service answers newest first). */
export function oldestFirst(thread: MessageThread): DirectMessage[] {
  return [...thread.items].reverse();
}

export type UnreadMark = { kind: "none" } | { kind: "before"; messageId: string } | { kind: "beyond" };

/**
 * Where the separator stands: before the n-th newest message of the peer, n being the unread
 * count; when the answer holds fewer of the peer's messages than that, nowhere.
 */
export function unreadMark(thread: MessageThread, peer: string): UnreadMark {
  if (thread.unread <= 0) return { kind: "none" };
  const fromPeer = thread.items.filter((message) => message.sender_id === peer);
  const first = fromPeer[thread.unread - 1];
  return first === undefined ? { kind: "beyond" } : { kind: "before", messageId: first.id };
}

/** The player's own message: one with a sender other than the peer. */
export function isOwn(message: DirectMessage, peer: string): boolean {
  return message.sender_id !== "" && message.sender_id !== peer;
}

export function isInvitation(message: DirectMessage): boolean {
  return message.body === null;
}

export function canJoin(message: DirectMessage): boolean {
  return message.invite_status === "available" && Boolean(message.server_id);
}

export function inviteTitle(message: DirectMessage, servers: readonly ServerItem[] | null): string {
  if (message.server_title) return message.server_title;
  const listed = servers?.find((server) => server.id === message.server_id);
  return listed?.hostname ?? messageTexts.invitation;
}

/** What stands in place of the join button. */
export function inviteStatusText(message: DirectMessage): string {
  if (message.invite_status === "sent") return messageTexts.inviteSent;
  if (message.invite_status === "expired") return messageTexts.inviteExpired;
  return messageTexts.inviteUnavailable;
}

export type Outgoing = { kind: "text"; text: string } | { kind: "invite"; serverId: string };

/** The pending body when it is the same content, so a retry keeps its id; else a new body. */
export function sendBody(pending: SendBody | null, outgoing: Outgoing, newId: () => string): SendBody {
  if (pending !== null) {
    if (outgoing.kind === "text" && pending.kind === "text" && pending.text === outgoing.text) return pending;
    if (outgoing.kind === "invite" && pending.kind === "invite" && pending.serverId === outgoing.serverId) return pending;
  }
  return outgoing.kind === "text"
    ? { kind: "text", id: newId(), text: outgoing.text }
    : { kind: "invite", id: newId(), serverId: outgoing.serverId };
}
