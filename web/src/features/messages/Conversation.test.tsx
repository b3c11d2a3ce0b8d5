import { click, deferred, launcher, render, steamReady, typeInto, unmount } from "../../testing/fakeLauncher";
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { DialogSummary, DirectMessage } from "../../records/types";
import { AppStateProvider } from "../../state";
import { flush } from "../../state/testing";
import { answerOperations, dialogSummary } from "../../testing/social";
import { Conversation } from "./Conversation";
import { messageTexts } from "./texts";

const peer = "a1b2c3d4-0000-4000-8000-000000000001";
const other = "a1b2c3d4-0000-4000-8000-000000000002";

const dialog = (id: string, display_name: string) => dialogSummary(id, { display_name });
const message = (id: string): DirectMessage => ({ id, sender_id: peer, created_at: "2025-03-01T18:00:00Z", body: "привет" });

// The service's operations, answered by name.
let operations: Record<string, (args: Record<string, unknown>) => unknown>;
let dialogs: DialogSummary[];

beforeEach(() => {
  launcher.reset();
  steamReady();
  dialogs = [dialog(peer, "Снайпер"), dialog(other, "Тихий")];
  operations = {
    dialogs: () => ({ items: dialogs }),
    messages: () => ({ items: [message("m1")], unread: 0 }),
    send_message: () => null,
  };
  answerOperations(operations);
});
afterEach(unmount);

const view = () => render(<AppStateProvider>{<Conversation accountId={peer} />}</AppStateProvider>);
const calls = (operation: string) => launcher.called("community_request").filter((call) => call.args.operation === operation);
const field = (root: HTMLElement) => root.querySelector<HTMLInputElement>(`input[aria-label="${messageTexts.field}"]`);
const sendButton = (root: HTMLElement) =>
  [...root.querySelectorAll("button")].find((button) => button.textContent === messageTexts.send);

// Any poll of the view runs again on a network change.
async function pollAgain() {
  await act(async () => window.dispatchEvent(new Event("online")));
  await settle();
}

// The polls ask the window first, which takes a few rounds of the bridge.
async function settle() {
  for (let round = 0; round < 4; round++) await act(flush);
}

describe("the messages view", () => {
  it("opens the dialog it was given, and sends a draft as typed but never a blank one", async () => {
    const root = await view();
    expect(root.querySelector(".thread-peer")?.textContent).toBe("Снайпер");
    await typeInto(field(root), "   ");
    expect(sendButton(root)?.disabled).toBe(true);
    await act(async () => field(root)?.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    expect(calls("send_message")).toEqual([]);

    await typeInto(field(root), " gg ");
    await click(sendButton(root));
    expect(calls("send_message").map((call) => call.args.body)).toEqual([{ kind: "text", id: expect.any(String), text: " gg " }]);
    expect(field(root)?.value).toBe("");
  });

  it("returns to the start when the open dialog leaves the list, dropping its draft and its running send", async () => {
    const send = deferred<unknown>();
    operations.send_message = () => send.promise;
    const root = await view();
    await typeInto(field(root), "до встречи");
    await click(sendButton(root));
    expect(field(root)?.readOnly).toBe(true);
    expect([...root.querySelectorAll<HTMLButtonElement>(".conv-dialog")].every((button) => button.disabled)).toBe(true);

    dialogs = [dialog(other, "Тихий")];
    await pollAgain();
    expect(root.querySelector(".thread")).toBeNull();
    expect(root.querySelector(".conv-start-title")?.textContent).toBe(messageTexts.choose);
    expect([...root.querySelectorAll<HTMLButtonElement>(".conv-dialog")].map((button) => button.disabled)).toEqual([false]);

    // The late failure of the cancelled send shows nowhere; the peer comes back without the draft.
    await act(async () => send.reject("сеть: нет ответа"));
    await act(flush);
    dialogs = [dialog(peer, "Снайпер"), dialog(other, "Тихий")];
    await pollAgain();
    expect(root.querySelector(".conv-dialog-line")?.textContent).toBe("привет");
    await click(root.querySelector<HTMLButtonElement>(".conv-dialog"));
    expect(field(root)?.value).toBe("");
    expect(root.querySelector('[role="alert"]')).toBeNull();
  });

  it("pauses the thread's poll while an action runs and polls again at once after it", async () => {
    const send = deferred<unknown>();
    operations.send_message = () => send.promise;
    const root = await view();
    const polls = calls("messages").length;
    await typeInto(field(root), "привет");
    await click(sendButton(root));
    await pollAgain();
    expect(calls("messages").length).toBe(polls);
    await act(async () => send.resolve(null));
    await settle();
    expect(calls("messages").length).toBe(polls + 1);
    // The list is asked again after every finished action.
    expect(calls("dialogs").length).toBeGreaterThanOrEqual(3);
  });

  it("keeps the draft and the body after a failed send, so the retry carries the same id", async () => {
    operations.send_message = () => {
      throw "сеть: нет ответа";
    };
    const root = await view();
    await typeInto(field(root), "привет");
    await click(sendButton(root));
    expect(root.querySelector('[role="alert"]')?.textContent).toBe("сеть: нет ответа");
    expect(field(root)?.value).toBe("привет");
    await click(sendButton(root));
    await typeInto(field(root), "привет!");
    await click(sendButton(root));
    const ids = calls("send_message").map((call) => (call.args.body as { id: string }).id);
    expect(ids[1]).toBe(ids[0]);
    expect(ids[2]).not.toBe(ids[0]);
  });
});
