// The dialog list's rules: which dialogs show, and what each one's lines say.
import { parseTime, timeOfDay } from "../../records/dates";
import type { DialogSummary } from "../../records/types";
import { messageTexts } from "./texts";

/** Dialogs with unread messages when asked, whose name holds the trimmed search, ignoring case. */
export function shownDialogs(dialogs: readonly DialogSummary[], search: string, unreadOnly: boolean): DialogSummary[] {
  const needle = search.trim().toLowerCase();
  return dialogs.filter((dialog) => (!unreadOnly || dialog.unread > 0) && dialog.display_name.toLowerCase().includes(needle));
}

export function totalUnread(dialogs: readonly DialogSummary[]): number {
  return dialogs.reduce((sum, dialog) => sum + dialog.unread, 0);
}

/** The second line: the draft, else an invitation to start, else the last message. */
export function dialogLine(dialog: DialogSummary, draft: string | undefined): string {
  if (draft) return messageTexts.draft + draft;
  if (dialog.created_at === null) return messageTexts.start;
  const mine = dialog.mine ? messageTexts.mine : "";
  return mine + (dialog.invitation ? messageTexts.invitation : (dialog.preview ?? ""));
}

const dayShortMonth = new Intl.DateTimeFormat("ru-RU", { day: "numeric", month: "short" });

/** The last message's time: hours and minutes today, else the day and short month. */
export function dialogTime(dialog: DialogSummary, now: Date = new Date()): string {
  const time = parseTime(dialog.created_at);
  if (time === null) return "";
  return time.toDateString() === now.toDateString() ? timeOfDay(dialog.created_at) : dayShortMonth.format(time);
}

/** The drafts of the dialogs still listed; the same record when none is gone. */
export function keptDrafts(drafts: Readonly<Record<string, string>>, dialogs: readonly DialogSummary[]): Record<string, string> {
  const listed = new Set(dialogs.map((dialog) => dialog.id));
  const kept = Object.fromEntries(Object.entries(drafts).filter(([id]) => listed.has(id)));
  return Object.keys(kept).length === Object.keys(drafts).length ? drafts : kept;
}
