import { click, launcher, render, typeInto, unmount } from "../../testing/fakeLauncher";
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ChatLine } from "../../records/types";
import { flush } from "../../state/testing";
import { chatLine } from "../../testing/social";
import { PublicChat } from "./PublicChat";
import { chatTexts } from "./texts";

let lines: ChatLine[];

beforeEach(() => {
  launcher.reset();
  lines = [];
  launcher.answers.community_request = (args) => {
    if (args.operation === "public_chat") return { items: lines, incremental: false, visibility: "ab".repeat(32) };
    if (args.operation === "public_chat_send") return null;
    throw `нет операции ${String(args.operation)}`;
  };
});
afterEach(async () => {
  await unmount();
  vi.unstubAllGlobals();
});

const room = (viewer: string | null = "account-0") => render(<PublicChat id="general" viewer={viewer} title="Общий чат" />);
const byLabel = (root: HTMLElement, label: string) => root.querySelector<HTMLButtonElement>(`button[aria-label="${label}"]`);
const byText = (root: HTMLElement, text: string) => [...root.querySelectorAll("button")].find((button) => button.textContent === text);

// The log refreshes at once when the network comes back.
async function refresh() {
  await act(async () => window.dispatchEvent(new Event("online")));
  await act(flush);
}

describe("the public chat", () => {
  it("refuses a reply to a line that has left the last 100 and quotes it as unavailable", async () => {
    lines = Array.from({ length: 100 }, (_, index) => chatLine(index + 1));
    const root = await room();
    await click(byLabel(root, chatTexts.replyTo("Игрок 1")));
    expect(root.querySelector(".chat-reply .chat-quote")?.textContent).toBe("Игрок 1строка 1");
    await typeInto(root.querySelector<HTMLInputElement>(`input[aria-label="${chatTexts.field}"]`), "согласен");
    expect(byText(root, chatTexts.send)?.disabled).toBe(false);

    lines = Array.from({ length: 100 }, (_, index) => chatLine(index + 2));
    await refresh();
    expect(root.querySelector(".chat-reply .chat-quote")?.textContent).toBe(chatTexts.unavailable);
    expect(byText(root, chatTexts.send)?.disabled).toBe(true);
    await act(async () => root.querySelector("form")?.requestSubmit());
    expect(launcher.called("community_request").filter((call) => call.args.operation === "public_chat_send")).toEqual([]);
  });

  it("welcomes an empty room and offers its suggestions until the field holds text", async () => {
    const root = await room();
    expect(root.querySelector(".chat-welcome-title")?.textContent).toBe(chatTexts.welcome.general.title);
    const [first, second] = chatTexts.welcome.general.suggestions;
    await click(byText(root, first));
    expect(root.querySelector<HTMLInputElement>(`input[aria-label="${chatTexts.field}"]`)?.value).toBe(first);
    expect(byText(root, second)?.disabled).toBe(true);
  });

  it("keeps the mute in the view with a note when the storage refuses it", async () => {
    vi.stubGlobal("localStorage", {
      getItem: () => {
        throw new Error("SecurityError");
      },
      setItem: () => {
        throw new Error("SecurityError");
      },
    });
    lines = [chatLine(1)];
    const root = await room();
    expect(root.textContent).toContain(chatTexts.muteSession);
    await click(byLabel(root, chatTexts.mute));
    expect(byLabel(root, chatTexts.unmute)).not.toBeNull();
  });

  it("shows no note and stores nothing without a viewer", async () => {
    lines = [chatLine(1)];
    const root = await room(null);
    await click(byLabel(root, chatTexts.mute));
    expect(byLabel(root, chatTexts.unmute)).not.toBeNull();
    expect(root.textContent).not.toContain(chatTexts.muteSession);
    expect(localStorage.length).toBe(0);
    // Without a viewer no line is the player's own: every one can be reported.
    expect(byLabel(root, chatTexts.reportOf("Игрок 1"))).not.toBeNull();
  });
});
