import type { ChatLine, DialogSummary } from "../records/types";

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
