/*
 * The line on its way to a public chat room. It keeps its id until it is delivered, so a send
 * that is tried again after a failure carries the same id and the service stores it once; and
 * a line the service stored although the send failed is delivered as soon as a poll shows it.
 */
import { errorText } from "../../bridge";
import type { ChatLine } from "../../records/types";

export interface PendingLine {
  id: string;
  /** As typed. */
  text: string;
  /** Only when answering a line. */
  reply_to?: string;
}

export type SendOutcome =
  | { kind: "delivered"; line: PendingLine }
  | { kind: "failed"; error: string }
  /** Delivered meanwhile by a poll, or no longer the line on its way. */
  | { kind: "settled" };

export interface ChatOutbox {
  readonly pending: PendingLine | null;
  /** Sends the compose text as the pending line (the same one when it is sent again). */
  send(text: string, replyTo: string | null): Promise<SendOutcome>;
  /** The pending line, now delivered, when the lines show it stored; else null. */
  reconcile(lines: readonly ChatLine[]): PendingLine | null;
}

/** The pending line when it is this text and reply again, else a new line with a new id. */
export function outgoingLine(pending: PendingLine | null, text: string, replyTo: string | null, newId: () => string): PendingLine {
  if (pending !== null && pending.text.trim() === text.trim() && (pending.reply_to ?? null) === replyTo) return pending;
  const line: PendingLine = { id: newId(), text };
  if (replyTo !== null) line.reply_to = replyTo;
  return line;
}

/** The service stores a line trimmed; a missing or null reply counts as none. */
export function isStoredAs(line: ChatLine, pending: PendingLine): boolean {
  return (
    line.origin === "brenvo" &&
    line.id === pending.id &&
    (line.reply_to ?? null) === (pending.reply_to ?? null) &&
    line.body === pending.text.trim()
  );
}

export function createChatOutbox(
  post: (line: PendingLine) => Promise<unknown>,
  newId: () => string = () => crypto.randomUUID(),
): ChatOutbox {
  let pending: PendingLine | null = null;
  return {
    get pending() {
      return pending;
    },
    async send(text, replyTo) {
      const line = outgoingLine(pending, text, replyTo, newId);
      pending = line;
      try {
        await post(line);
      } catch (failure) {
        return pending === line ? { kind: "failed", error: errorText(failure) } : { kind: "settled" };
      }
      if (pending !== line) return { kind: "settled" };
      pending = null;
      return { kind: "delivered", line };
    },
    reconcile(lines) {
      const line = pending;
      if (line === null || !lines.some((held) => isStoredAs(held, line))) return null;
      pending = null;
      return line;
    },
  };
}
