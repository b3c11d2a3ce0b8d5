import { describe, expect, it } from "vitest";
import { badgeText, isPanelShortcut, otherDialogOpen } from "./panel";

describe("the quick panel's badge", () => {
  it.each([
    [1, "1"],
    [99, "99"],
    [100, "99+"],
    [150, "99+"],
  ])("%i reads %s", (count, text) => {
    expect(badgeText(count)).toBe(text);
  });
});

describe("the quick panel's shortcut", () => {
  const press = { code: "KeyM", ctrlKey: true, altKey: false, shiftKey: false, repeat: false, isComposing: false };
  it.each<[string, Partial<typeof press>, boolean]>([
    ["Ctrl+M", {}, true],
    ["Ctrl+Shift+M", { shiftKey: true }, false],
    ["Ctrl+Alt+M", { altKey: true }, false],
    ["M alone", { ctrlKey: false }, false],
    ["a held key's repeat", { repeat: true }, false],
    ["during composition", { isComposing: true }, false],
    ["another key", { code: "KeyN" }, false],
  ])("%s toggles: %s", (_, change, toggles) => {
    expect(isPanelShortcut({ ...press, ...change })).toBe(toggles);
  });

  const dialog = (modal: boolean) => {
    const element = document.createElement("div");
    element.setAttribute("role", "dialog");
    if (modal) element.setAttribute("aria-modal", "true");
    return element;
  };

  it("counts only shown modal dialogs other than the panel", () => {
    const panel = dialog(true);
    const hidden = document.createElement("div");
    hidden.hidden = true;
    hidden.append(dialog(true));
    document.body.append(panel, hidden, dialog(false));
    expect(otherDialogOpen(document, panel)).toBe(false);
    expect(otherDialogOpen(document, null)).toBe(true);
    document.body.append(dialog(true));
    expect(otherDialogOpen(document, panel)).toBe(true);
    document.body.replaceChildren();
  });
});
