/*
 * The quick social panel in chromium against the fake bridge: its badge and shortcut, direct
 * messages with the unread separator, invitations joined and refused, a send re-tried with the
 * same id, and the general chat with a reply, a re-sent line, the mute and the search.
 */
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { t } from "../src/dictionary/dictionary";
import { chatTexts } from "../src/features/chat/texts";
import { messageTexts } from "../src/features/messages/texts";
import { socialTexts } from "../src/features/social/texts";
import type { Answer, LoadedPage } from "./harness";
import { commands, expectClean, ids, listing, open, player, settings, shoot, startScreens } from "./screens";

startScreens();

const peer = "a1b2c3d4-0000-4000-8000-000000000001";
const quiet = "a1b2c3d4-0000-4000-8000-000000000002";
const rocket = "a1b2c3d4-0000-4000-8000-000000000003";
const minutesAgo = (minutes: number) => new Date(Date.now() - minutes * 60000).toISOString();
const daysAgo = (days: number) => new Date(Date.now() - days * 86400000).toISOString();
const uuid = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
// A 1×1 red PNG, as profile_avatar answers a picture.
const avatarPng =
  "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";

const dialogs = {
  items: [
    {
      id: peer,
      display_name: "Снайпер",
      avatar_url: "https://cdn.example/a.png",
      created_at: minutesAgo(3),
      unread: 2,
      mine: false,
      invitation: false,
      preview: "го на паблик?",
    },
    { id: quiet, display_name: "Тихий", avatar_url: null, created_at: null, unread: 0, mine: false, invitation: false, preview: null },
    {
      id: rocket,
      display_name: "Ракета",
      avatar_url: null,
      created_at: daysAgo(3),
      unread: 0,
      mine: true,
      invitation: true,
      preview: null,
    },
  ],
};

const message = (n: number, sender: string, created_at: string, fields: Record<string, unknown> = {}) => ({
  id: `d0000000-0000-4000-8000-00000000000${n}`,
  sender_id: sender,
  created_at,
  body: `сообщение ${n}`,
  ...fields,
});
const invitation = (n: number, created_at: string, fields: Record<string, unknown> = {}) =>
  message(n, peer, created_at, { body: null, server_id: ids.pub, server_title: null, invite_status: "available", ...fields });

// Newest first, as the service answers; the last two from the peer are unread.
const thread = {
  unread: 2,
  items: [
    message(5, peer, minutesAgo(3), { body: "го на паблик?" }),
    invitation(4, minutesAgo(4)),
    message(3, player.id, minutesAgo(30), { body: "я тут" }),
    message(2, peer, daysAgo(1), { body: "<img src=x onerror=alert(1)>привет" }),
    invitation(1, daysAgo(2), { invite_status: "expired", server_title: "BRENVO | Микс 5×5" }),
  ],
};

function chatLine(n: number, fields: Record<string, unknown> = {}) {
  return {
    id: `e0000000-0000-4000-8000-${String(n).padStart(12, "0")}`,
    account_id: `b0000000-0000-4000-8000-${String(n % 4).padStart(12, "0")}`,
    display_name: `Игрок ${n}`,
    avatar_url: null,
    origin: n % 3 === 0 ? "game" : "brenvo",
    created_at: minutesAgo(60 - n),
    body: `строка ${n}`,
    ...fields,
  };
}
const chatPage = (items: unknown[]) => ({ items, incremental: false, visibility: "ab".repeat(32) });

function member(extra: Record<string, Answer> = {}): Record<string, Answer> {
  return {
    account: { ok: player },
    get_settings: { ok: { ...settings, message_alerts: true } },
    "community_request:unread": { ok: { unread: 3 } },
    "community_request:dialogs": { ok: dialogs },
    "community_request:messages": { ok: thread },
    "community_request:public_chat": { ok: chatPage([chatLine(1), chatLine(2)]) },
    profile_avatar: { ok: avatarPng },
    "community_request:relationships": { ok: { items: [] } },
    "community_request:feed": { ok: { items: [], more: false } },
    ...extra,
  };
}

const toggle = (page: Page) => page.getByRole("button", { name: socialTexts.toggle });
const panel = (page: Page) => page.getByRole("dialog", { name: socialTexts.panel });
const thread_ = (page: Page) => panel(page).getByRole("region", { name: messageTexts.thread });

async function openPanel(loaded: LoadedPage): Promise<void> {
  await toggle(loaded.page).click();
  await expect.poll(() => panel(loaded.page).isVisible()).toBe(true);
}

async function openDialog(loaded: LoadedPage, name: string): Promise<void> {
  await openPanel(loaded);
  await panel(loaded.page).getByRole("button", { name: new RegExp(`^${name}`) }).click();
  await expect.poll(() => thread_(loaded.page).getByRole("heading", { name }).count()).toBe(1);
}

async function chatTab(page: Page) {
  await panel(page).getByRole("tab", { name: socialTexts.chat }).click();
  const chat = panel(page).getByRole("region", { name: socialTexts.chat });
  await expect.poll(() => chat.getByRole("log", { name: chatTexts.history }).locator(".chat-line").count()).toBeGreaterThan(0);
  return chat;
}

async function sendCalls(loaded: LoadedPage, operation: string) {
  return (await commands(loaded, "community_request")).filter((call) => call.args.operation === operation);
}

describe("the quick social panel", () => {
  it("shows 99+ for 150 unread, clears on opening and toggles with Ctrl+M alone", async () => {
    const loaded = await open(member({ "community_request:unread": { ok: { unread: 150 } } }));
    const { page } = loaded;
    await expect.poll(() => toggle(page).textContent()).toBe("99+");
    await page.keyboard.press("Control+Shift+M");
    expect(await panel(page).count()).toBe(0);
    await page.keyboard.press("Control+M");
    await expect.poll(() => panel(page).isVisible()).toBe(true);
    expect(await toggle(page).textContent()).toBe("");
    await page.keyboard.press("Escape");
    await expect.poll(() => panel(page).isVisible()).toBe(false);
    // Closing polls at once.
    await expect.poll(() => toggle(page).textContent()).toBe("99+");
    expect((await sendCalls(loaded, "unread")).length).toBe(2);
    await expectClean(loaded);
    await page.close();
  });

  it("shows no badge while message alerts are off, and no toggle for a guest", async () => {
    const loaded = await open(member({ get_settings: { ok: settings } }));
    const { page } = loaded;
    await expect.poll(() => toggle(page).count()).toBe(1);
    expect(await toggle(page).textContent()).toBe("");
    expect(await sendCalls(loaded, "unread")).toEqual([]);
    await page.close();

    const guest = await open();
    await expect.poll(async () => (await commands(guest, "account")).length).toBe(1);
    expect(await toggle(guest.page).count()).toBe(0);
    await guest.page.close();
  });

  it("does not open over another dialog", async () => {
    const loaded = await open(member({ take_pending_link: { ok: ids.dm } }));
    const { page } = loaded;
    await expect.poll(() => page.getByRole("dialog", { name: t.connect.title }).count()).toBe(1);
    await page.keyboard.press("Control+M");
    expect(await panel(page).count()).toBe(0);
    // While the connect dialog is open there is no toggle either.
    expect(await toggle(page).count()).toBe(0);
    await page.close();
  });
});

describe("direct messages", () => {
  it("lists the dialogs and shows a thread with its days, unread separator and literal text", async () => {
    const loaded = await open(member());
    const { page } = loaded;
    await openPanel(loaded);
    const list = panel(page).getByRole("region", { name: messageTexts.dialogs });
    await expect.poll(() => list.locator(".conv-dialog-line").allTextContents()).toEqual([
      "го на паблик?",
      messageTexts.start,
      messageTexts.mine + messageTexts.invitation,
    ]);
    expect(await list.locator(".conv-heading").textContent()).toBe(`${messageTexts.heading}2`);
    await expect.poll(() => list.locator(".p-ava img").count()).toBe(1);
    await shoot(loaded, "social-dialogs");

    await list.getByRole("button", { name: messageTexts.unread }).click();
    expect(await list.locator(".conv-dialog-name").allTextContents()).toEqual(["Снайпер"]);
    await list.getByRole("button", { name: messageTexts.all }).click();
    await list.getByRole("searchbox", { name: messageTexts.search }).fill("ТИХ");
    expect(await list.locator(".conv-dialog-name").allTextContents()).toEqual(["Тихий"]);
    await list.getByRole("searchbox", { name: messageTexts.search }).fill("");

    await list.getByRole("button", { name: /^Снайпер/ }).click();
    const log = thread_(page).getByRole("log", { name: messageTexts.log });
    await expect.poll(() => log.locator(".dm, .chat-day, .thread-unread").allTextContents()).toEqual([
      expect.stringMatching(/^\d+ [а-я]+$/),
      expect.stringMatching(/^BRENVO \| Микс 5×5Приглашение истекло\d\d:\d\d$/),
      "Вчера",
      expect.stringMatching(/^<img src=x onerror=alert\(1\)>привет\d\d:\d\d$/),
      "Сегодня",
      expect.stringMatching(/^я тут\d\d:\d\d$/),
      messageTexts.unreadSeparator,
      expect.stringMatching(/^BRENVO \| Паблик #1 \| Только дастПрисоединиться к серверу\d\d:\d\d$/),
      expect.stringMatching(/^го на паблик\?\d\d:\d\d$/),
    ]);
    expect(await log.locator("img").count()).toBe(0);
    expect(await log.locator(".dm.own").allTextContents()).toEqual([expect.stringMatching(/^я тут/)]);
    await shoot(loaded, "social-thread");

    await thread_(page).getByRole("button", { name: messageTexts.markRead(2) }).click();
    await expect.poll(async () => (await sendCalls(loaded, "read_messages")).map((call) => call.args)).toEqual([
      { operation: "read_messages", postId: peer, body: { through: thread.items[0]?.id } },
    ]);
    await expectClean(loaded);
    await page.close();
  });

  it("sends a message again after a failure with the same id, and a changed one with a new id", async () => {
    const loaded = await open(member({ "community_request:send_message": { fail: "сеть: нет ответа" } }));
    const { page } = loaded;
    await openDialog(loaded, "Снайпер");
    const field = thread_(page).getByRole("textbox", { name: messageTexts.field });
    await field.fill("  погнали  ");
    await field.press("Enter");
    await expect.poll(() => thread_(page).getByRole("alert").textContent()).toBe("сеть: нет ответа");
    expect(await field.inputValue()).toBe("  погнали  ");

    await loaded.setAnswer("community_request:send_message", { ok: null });
    await thread_(page).getByRole("button", { name: messageTexts.send }).click();
    await expect.poll(() => field.inputValue()).toBe("");
    await field.fill("погнали!");
    await field.press("Enter");
    await expect.poll(async () => (await sendCalls(loaded, "send_message")).length).toBe(3);
    const bodies = (await sendCalls(loaded, "send_message")).map((call) => call.args.body as { id: string; text: string });
    expect(bodies.map(({ text }) => text)).toEqual(["  погнали  ", "  погнали  ", "погнали!"]);
    expect(bodies[0]?.id).toMatch(uuid);
    expect(bodies[1]?.id).toBe(bodies[0]?.id);
    expect(bodies[2]?.id).not.toBe(bodies[0]?.id);
    expect((await sendCalls(loaded, "send_message"))[0]?.args).toMatchObject({ postId: peer, body: { kind: "text" } });
    await page.close();
  });

  it("keeps a draft per dialog while the panel is closed", async () => {
    const loaded = await open(member());
    const { page } = loaded;
    await openDialog(loaded, "Снайпер");
    await thread_(page).getByRole("textbox", { name: messageTexts.field }).fill("черновик");
    await thread_(page).getByRole("button", { name: messageTexts.back }).click();
    const list = panel(page).getByRole("region", { name: messageTexts.dialogs });
    await expect.poll(() => list.locator(".conv-dialog-line").first().textContent()).toBe(`${messageTexts.draft}черновик`);
    await page.keyboard.press("Escape");
    await page.keyboard.press("Control+M");
    await expect.poll(() => list.locator(".conv-dialog-line").first().textContent()).toBe(`${messageTexts.draft}черновик`);
    await page.close();
  });

  it("joins a server from an invitation, asking first while a game runs", async () => {
    const loaded = await open(member({ "community_request:resolve_invite": { ok: { server_id: ids.pub } }, play: { ok: "steam" } }));
    const { page } = loaded;
    await openDialog(loaded, "Снайпер");
    await loaded.deliver("game", true);
    const join = thread_(page).getByRole("button", { name: messageTexts.join });
    await join.click();
    await expect.poll(() => thread_(page).getByText(messageTexts.switchWarning).count()).toBe(1);
    expect(await sendCalls(loaded, "resolve_invite")).toEqual([]);
    await thread_(page).getByRole("button", { name: messageTexts.switchServer }).click();
    await expect.poll(async () => (await commands(loaded, "play")).map((call) => call.args)).toEqual([
      { id: ids.pub, password: null, expectedAddress: null },
    ]);
    expect((await sendCalls(loaded, "resolve_invite")).map((call) => call.args.postId)).toEqual([thread.items[1]?.id]);
    expect(await thread_(page).getByRole("alert").count()).toBe(0);
    await expectClean(loaded);
    await page.close();
  });

  it("refuses an invitation that leads to another server now", async () => {
    const loaded = await open(member({ "community_request:resolve_invite": { ok: { server_id: ids.mix } }, play: { ok: "steam" } }));
    const { page } = loaded;
    await openDialog(loaded, "Снайпер");
    await thread_(page).getByRole("button", { name: messageTexts.join }).click();
    await expect.poll(() => thread_(page).getByRole("alert").textContent()).toBe(messageTexts.inviteUnavailable);
    expect(await commands(loaded, "play")).toEqual([]);
    await page.close();
  });

  it("invites a peer to a listed server", async () => {
    const loaded = await open(member({ "community_request:send_message": { ok: null } }));
    const { page } = loaded;
    await openDialog(loaded, "Снайпер");
    await thread_(page).getByRole("button", { name: messageTexts.invite }).click();
    const picker = thread_(page).getByRole("combobox", { name: messageTexts.server });
    expect(await picker.locator("option").allTextContents()).toEqual([messageTexts.chooseServer, ...listing.map((entry) => entry.hostname)]);
    const send = thread_(page).getByRole("button", { name: messageTexts.sendInvite, exact: true });
    expect(await send.isDisabled()).toBe(true);
    await picker.selectOption(ids.dm);
    await send.click();
    await expect.poll(() => picker.count()).toBe(0);
    const [call] = await sendCalls(loaded, "send_message");
    expect(call?.args.body).toEqual({ kind: "invite", id: expect.stringMatching(uuid), serverId: ids.dm });
    await page.close();
  });
});

describe("the general chat", () => {
  async function openChat(loaded: LoadedPage) {
    await openPanel(loaded);
    return chatTab(loaded.page);
  }

  it("re-sends a reply after a failure with the same id and takes it as delivered once stored", async () => {
    const lines = [chatLine(1), chatLine(2, { body: "<b>жирный</b> текст" })];
    const loaded = await open(
      member({
        "community_request:public_chat": { ok: chatPage(lines) },
        "community_request:public_chat_send": { fail: "сеть: нет ответа" },
      }),
    );
    const { page } = loaded;
    const chat = await openChat(loaded);
    expect(await chat.locator(".chat-body").allTextContents()).toEqual(["строка 1", "<b>жирный</b> текст"]);
    expect(await chat.locator(".chat-body b").count()).toBe(0);

    await chat.getByRole("button", { name: chatTexts.replyTo("Игрок 2") }).click();
    await expect.poll(() => chat.locator(".chat-reply").textContent()).toContain("<b>жирный</b> текст");
    const field = chat.getByRole("textbox", { name: chatTexts.field });
    await field.fill(" ответ ");
    await field.press("Enter");
    await expect.poll(() => chat.getByRole("alert").textContent()).toBe("сеть: нет ответа");
    expect(await field.inputValue()).toBe(" ответ ");
    await shoot(loaded, "social-chat");

    // The second send fails too, but the room shows the line stored under its id.
    await chat.getByRole("button", { name: chatTexts.send }).click();
    await expect.poll(async () => (await sendCalls(loaded, "public_chat_send")).length).toBe(2);
    const [first, second] = (await sendCalls(loaded, "public_chat_send")).map((call) => call.args.body as Record<string, string>);
    expect(first).toEqual({ id: expect.stringMatching(uuid), text: " ответ ", reply_to: lines[1]?.id });
    expect(second).toEqual(first);
    const stored = chatLine(3, { id: first?.id, account_id: player.id, body: "ответ", reply_to: lines[1]?.id, origin: "brenvo" });
    await loaded.setAnswer("community_request:public_chat", { ok: chatPage([...lines, stored]) });
    await page.evaluate(() => window.dispatchEvent(new Event("online")));
    await expect.poll(() => field.inputValue()).toBe("");
    expect(await chat.locator(".chat-reply").count()).toBe(0);
    expect(await chat.getByRole("alert").count()).toBe(0);
    const own = chat.locator(".chat-line.own");
    expect(await own.locator(".chat-quote").textContent()).toBe("Игрок 2<b>жирный</b> текст");
    expect(await own.getByRole("button", { name: chatTexts.reportOf(player.display_name) }).count()).toBe(0);
    await expectClean(loaded);
    await page.close();
  });

  it("counts new lines while scrolled away until the room is muted, and keeps the mute per viewer and room", async () => {
    const first = Array.from({ length: 30 }, (_, index) => chatLine(index + 1));
    const loaded = await open(member({ "community_request:public_chat": { ok: chatPage(first) } }));
    const { page } = loaded;
    const chat = await openChat(loaded);
    const history = chat.getByRole("log", { name: chatTexts.history });
    await history.evaluate((element) => {
      element.scrollTop = 0;
    });
    await expect.poll(() => chat.getByRole("button", { name: chatTexts.toLatest }).count()).toBe(1);

    const more = [...first, chatLine(31), chatLine(32, { account_id: player.id }), chatLine(33)];
    await loaded.setAnswer("community_request:public_chat", { ok: chatPage(more) });
    await page.evaluate(() => window.dispatchEvent(new Event("online")));
    await expect.poll(() => chat.getByRole("button", { name: chatTexts.newLines(2) }).textContent()).toBe("2 ↓");

    await chat.getByRole("button", { name: chatTexts.mute }).click();
    expect(await chat.getByRole("button", { name: chatTexts.newLines(2) }).count()).toBe(0);
    expect(await chat.getByRole("button", { name: chatTexts.toLatest }).count()).toBe(1);
    expect(await chat.getByRole("button", { name: chatTexts.unmute }).getAttribute("title")).toBe(chatTexts.unmute + chatTexts.onDevice);
    const stored = await page.evaluate(() => ({ ...localStorage }));
    expect(stored).toMatchObject({ [`brenvo.chat.mute.${player.id}.general`]: "1" });
    await shoot(loaded, "social-chat-muted");

    // Opened again, the room stays muted.
    await panel(page).getByRole("tab", { name: socialTexts.messages }).click();
    const again = await chatTab(page);
    expect(await again.getByRole("button", { name: chatTexts.unmute }).count()).toBe(1);
    await expectClean(loaded);
    await page.close();
  });

  it("finds lines by text or author and steps through the matches", async () => {
    const lines = [chatLine(1, { body: "кто на даст?" }), chatLine(2, { display_name: "Даст_Мастер" }), chatLine(3), chatLine(4, { body: "ДАСТ2" })];
    const loaded = await open(member({ "community_request:public_chat": { ok: chatPage(lines) } }));
    const { page } = loaded;
    const chat = await openChat(loaded);
    await chat.getByRole("button", { name: chatTexts.search }).click();
    const field = chat.getByRole("textbox", { name: chatTexts.searchField });
    expect(await field.evaluate((element) => element === document.activeElement)).toBe(true);
    expect(await chat.locator(".chat-search-status").textContent()).toBe(chatTexts.searchEmpty);
    await field.fill("даст");
    await expect.poll(() => chat.locator(".chat-search-status").textContent()).toBe("3 из 3");
    expect(await chat.locator(".chat-match .chat-body").textContent()).toBe("ДАСТ2");
    await field.press("Enter");
    expect(await chat.locator(".chat-search-status").textContent()).toBe("2 из 3");
    await field.press("Shift+Enter");
    await field.press("Shift+Enter");
    expect(await chat.locator(".chat-search-status").textContent()).toBe("1 из 3");
    await field.fill("нет такого");
    expect(await chat.locator(".chat-search-status").textContent()).toBe(chatTexts.searchNone);
    // Escape closes only the search, not the panel.
    await field.press("Escape");
    expect(await field.count()).toBe(0);
    expect(await panel(page).isVisible()).toBe(true);
    await expect.poll(() => chat.getByRole("button", { name: chatTexts.search }).evaluate((element) => element === document.activeElement)).toBe(true);
    await page.close();
  });

  it("reports a line from a dialog of its own and welcomes an empty room", async () => {
    const loaded = await open(member({ "community_request:public_chat_report": { ok: null } }));
    const { page } = loaded;
    const chat = await openChat(loaded);
    await chat.getByRole("button", { name: chatTexts.reportOf("Игрок 1") }).click();
    const report = page.getByRole("dialog", { name: chatTexts.reportTitle });
    const send = report.getByRole("button", { name: chatTexts.reportSend });
    expect(await send.isDisabled()).toBe(true);
    await report.getByRole("textbox", { name: chatTexts.reportReason }).fill("  оскорбления  ");
    await page.keyboard.press("Control+M");
    expect(await panel(page).isVisible()).toBe(true);
    await send.click();
    await expect.poll(() => report.getByText(chatTexts.reportDone).count()).toBe(1);
    expect((await sendCalls(loaded, "public_chat_report")).map((call) => call.args)).toEqual([
      { operation: "public_chat_report", postId: "general", body: { messageId: chatLine(1).id, reason: "оскорбления" } },
    ]);
    await report.getByRole("button", { name: chatTexts.close }).click();
    expect(await panel(page).isVisible()).toBe(true);

    await loaded.setAnswer("community_request:public_chat", { ok: chatPage([]) });
    await page.evaluate(() => window.dispatchEvent(new Event("online")));
    await expect.poll(() => chat.getByText(chatTexts.welcome.general.title).count()).toBe(1);
    await chat.getByRole("button", { name: chatTexts.welcome.general.suggestions[0] }).click();
    expect(await chat.getByRole("textbox", { name: chatTexts.field }).inputValue()).toBe(chatTexts.welcome.general.suggestions[0]);
    expect(await sendCalls(loaded, "public_chat_send")).toEqual([]);
    await page.close();
  });
});
