import { browserOnly, queryWindow } from "./launcher";

/**
 * Whether the player can see the page: false while the document is hidden, true in the browser
 * preview, otherwise visible and not minimised as the launcher reports its window. The pollers
 * of the social screens take it as their gate.
 */
export async function isWindowShown(doc: Document = document): Promise<boolean> {
  if (doc.visibilityState === "hidden") return false;
  if (browserOnly) return true;
  if (!(await queryWindow("visible"))) return false;
  return !(await queryWindow("minimised"));
}
