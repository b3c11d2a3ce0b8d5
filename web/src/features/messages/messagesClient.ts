/*
 * The messages view's five operations on the service, all through the launcher's community
 * command. Answers are outside input: they are read into the shapes the view shows, and
 * entries it cannot show are left out.
 */
import { communityRequest } from "../../bridge";
import type { DialogSummary, DirectMessage, InviteStatus, MessageThread } from "../../records/types";

// The service answers at most the last 50 messages of a thread.
export const THREAD_LIMIT = 50;
// More dialogs than a player can have; a longer answer is cut rather than drawn whole.
export const DIALOG_LIMIT = 1000;
export const MESSAGE_LIMIT = 2000;

export type SendBody = { kind: "text"; id: string; text: string } | { kind: "invite"; id: string; serverId: string };

const text = (value: unknown): value is string => typeof value === "string";
const count = (value: unknown): number => (typeof value === "number" && Number.isSafeInteger(value) && value > 0 ? value : 0);
const inviteStatuses: readonly InviteStatus[] = ["available", "sent", "expired", "unavailable"];

function entries(answer: unknown, limit: number): unknown[] {
  const items = (answer as { items?: unknown } | null)?.items;
  return Array.isArray(items) ? items.slice(0, limit) : [];
}

function readDialog(value: unknown): DialogSummary | null {
  if (typeof value !== "object" || value === null) return null;
  const entry = value as Record<string, unknown>;
  if (!text(entry.id) || entry.id === "" || !text(entry.display_name)) return null;
  return {
    id: entry.id,
    display_name: entry.display_name,
    avatar_url: text(entry.avatar_url) ? entry.avatar_url : null,
    created_at: text(entry.created_at) ? entry.created_at : null,
    unread: count(entry.unread),
    mine: entry.mine === true,
    invitation: entry.invitation === true,
    preview: text(entry.preview) ? entry.preview : null,
  };
}

function readMessage(value: unknown): DirectMessage | null {
  if (typeof value !== "object" || value === null) return null;
  const entry = value as Record<string, unknown>;
  if (!text(entry.id) || entry.id === "" || !text(entry.sender_id) || !text(entry.created_at)) return null;
  const message: DirectMessage = {
    id: entry.id,
    sender_id: entry.sender_id,
    created_at: entry.created_at,
    body: text(entry.body) ? entry.body : null,
  };
  if (text(entry.server_id)) message.server_id = entry.server_id;
  if (text(entry.server_title)) message.server_title = entry.server_title;
  const status = inviteStatuses.find((known) => known === entry.invite_status);
  if (status !== undefined) message.invite_status = status;
  return message;
}

function present<T>(value: T | null): value is T {
  return value !== null;
}

export function readDialogs(answer: unknown): DialogSummary[] {
  return entries(answer, DIALOG_LIMIT).map(readDialog).filter(present);
}

export function readThread(answer: unknown): MessageThread {
  const items = entries(answer, THREAD_LIMIT).map(readMessage).filter(present);
  return { items, unread: count((answer as { unread?: unknown } | null)?.unread) };
}

export const messagesClient = {
  dialogs: async () => readDialogs(await communityRequest({ operation: "dialogs" })),
  thread: async (peer: string) => readThread(await communityRequest({ operation: "messages", postId: peer })),
  send: (peer: string, body: SendBody) => communityRequest({ operation: "send_message", postId: peer, body }),
  read: (peer: string, through: string) => communityRequest({ operation: "read_messages", postId: peer, body: { through } }),
  /** The server the invitation leads to now, or null when the answer names none. */
  resolve: async (message: string) => {
    const target = await communityRequest<{ server_id?: unknown } | null>({ operation: "resolve_invite", postId: message });
    return text(target?.server_id) ? target.server_id : null;
  },
};
