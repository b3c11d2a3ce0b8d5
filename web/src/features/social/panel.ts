// The quick social panel's small rules: its badge and its keyboard shortcut.

export const BADGE_LIMIT = 99;

/** The unread count as the toggle shows it: "99+" above 99. */
export function badgeText(count: number): string {
  return count > BADGE_LIMIT ? `${BADGE_LIMIT}+` : String(count);
}

/** Ctrl+M alone, pressed once and not while an input method composes text. */
export function isPanelShortcut(event: Pick<KeyboardEvent, "code" | "ctrlKey" | "altKey" | "shiftKey" | "repeat" | "isComposing">): boolean {
  return event.code === "KeyM" && event.ctrlKey && !event.altKey && !event.shiftKey && !event.repeat && !event.isComposing;
}

/** True while a modal dialog other than `own` is shown (a hidden one does not count). */
export function otherDialogOpen(root: ParentNode, own: Element | null): boolean {
  return [...root.querySelectorAll('[role="dialog"][aria-modal="true"]')].some(
    (dialog) => dialog !== own && dialog.closest("[hidden]") === null,
  );
}
