import { click, deferred, launcher, render, steamReady, typeInto, unmount } from "../../testing/fakeLauncher";
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Relationship } from "../../records/types";
import type { ScreenId } from "../../shell/navigation";
import { AppStateProvider } from "../../state";
import { flush } from "../../state/testing";
import { testId } from "../../testing/records";
import { answerOperations, relationship as relation, type Operation } from "../../testing/social";
import { Friends } from "./Friends";
import { friendTexts as f } from "./texts";
import { FRIENDS_PERIOD, PRESENCE_LIFE } from "./useFriendsPoll";

const accountId = (n: number) => testId(3, n);

let operations: Record<string, Operation>;
let relationships: Relationship[];
let navigated: ScreenId[];

beforeEach(() => {
  launcher.reset();
  steamReady();
  navigated = [];
  relationships = [
    relation(1, "Снайпер", { game_server: "BRENVO | Паблик #1", game_revision: "r1" }),
    relation(2, "Тихий", { game_server: "Скрытый сервер" }),
    relation(3, "Чужой", { status: "incoming" }),
    relation(4, "Новичок", { status: "incoming" }),
    relation(5, "Гость", { status: "outgoing" }),
  ];
  operations = {
    relationships: () => ({ items: relationships }),
    recent_players: () => ({ items: [] }),
    social_privacy: () => ({ show_game_status: true }),
    social_privacy_update: () => null,
    relationship: () => ({}),
  };
  answerOperations(operations);
});
afterEach(async () => {
  await unmount();
  vi.useRealTimers();
});

const sent = (operation: string) =>
  launcher
    .called("community_request")
    .filter((call) => call.args.operation === operation)
    .map((call) => call.args);
const asked = () =>
  launcher
    .called("community_request")
    .map((call) => String(call.args.operation))
    .filter((operation) => operation === "relationships" || operation === "recent_players");

// The polls ask the window first, which takes a few rounds of the bridge.
async function settle() {
  for (let round = 0; round < 4; round++) await act(flush);
}

async function openFriends() {
  const root = await render(
    <AppStateProvider>
      <Friends navigate={(screen) => navigated.push(screen)} openOnboarding={() => {}} />
    </AppStateProvider>,
  );
  await settle();
  return root;
}

const buttonNamed = (root: HTMLElement, label: string | RegExp) =>
  [...root.querySelectorAll("button")].find((button) =>
    typeof label === "string" ? button.textContent === label : label.test(button.textContent ?? ""),
  ) ?? null;
const rowOf = (root: HTMLElement, name: string) =>
  [...root.querySelectorAll<HTMLElement>(".friend-row")].find((row) => row.querySelector(".friend-name")?.textContent === name) ?? null;
const rowNames = (root: HTMLElement) => [...root.querySelectorAll(".friend-row .friend-name")].map((name) => name.textContent);

describe("the friends screen's poll", () => {
  it("asks for both lists first, then for the relationships alone until a full answer is a minute old", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "setTimeout", "clearTimeout", "Date"] });
    // The full answer takes a moment, as every answer does.
    operations.recent_players = () => new Promise((done) => setTimeout(() => done({ items: [] }), 5));
    await openFriends();
    await act(() => vi.advanceTimersByTimeAsync(5));
    expect(asked()).toEqual(["relationships", "recent_players"]);
    for (const seconds of [20, 40, 60]) {
      await act(() => vi.advanceTimersByTimeAsync(FRIENDS_PERIOD));
      expect(asked().slice(-1), `at ${seconds} s`).toEqual(["relationships"]);
    }
    await act(() => vi.advanceTimersByTimeAsync(FRIENDS_PERIOD));
    expect(asked().slice(-2)).toEqual(["relationships", "recent_players"]);
  });

  it("shows who plays only while presence is fresh, and joins only with a revision", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "setTimeout", "clearTimeout"] });
    const root = await openFriends();
    expect(rowNames(root)).toEqual(["Снайпер", "Тихий"]);
    expect(rowOf(root, "Снайпер")?.textContent).toContain(f.playing + "BRENVO | Паблик #1");
    expect(rowOf(root, "Тихий")?.textContent).toContain(f.playing + "Скрытый сервер");
    expect(buttonNamed(rowOf(root, "Снайпер") ?? root, f.join)).not.toBeNull();
    expect(buttonNamed(rowOf(root, "Тихий") ?? root, f.join)).toBeNull();

    // A window in the tray gets no answers: after a while nobody shows as playing.
    launcher.windowState.minimised = true;
    await act(() => vi.advanceTimersByTimeAsync(PRESENCE_LIFE));
    expect(root.querySelectorAll(".friend-playing")).toHaveLength(0);
    expect(buttonNamed(root, f.join)).toBeNull();
    launcher.windowState.minimised = false;
    await act(async () => window.dispatchEvent(new Event("focus")));
    await settle();
    expect(root.querySelectorAll(".friend-playing")).toHaveLength(2);

    await act(async () => window.dispatchEvent(new Event("offline")));
    expect(root.querySelectorAll(".friend-playing")).toHaveLength(0);
  });

  it("shows a poll failure and nobody as playing until an answer comes again", async () => {
    const root = await openFriends();
    operations.relationships = () => {
      throw "сеть: нет ответа";
    };
    await act(async () => window.dispatchEvent(new Event("online")));
    await settle();
    expect(root.querySelector('[role="alert"]')?.textContent).toBe("сеть: нет ответа");
    expect(rowNames(root)).toEqual(["Снайпер", "Тихий"]);
    expect(root.querySelectorAll(".friend-playing")).toHaveLength(0);
    operations.relationships = () => ({ items: relationships });
    await act(async () => window.dispatchEvent(new Event("online")));
    await settle();
    expect(root.querySelector('[role="alert"]')).toBeNull();
    expect(root.querySelectorAll(".friend-playing")).toHaveLength(2);
  });
});

describe("the friends screen's lists and actions", () => {
  it("leads to the two incoming requests and clears the search on the way", async () => {
    const root = await openFriends();
    const inbox = buttonNamed(root, /^Входящие заявки/);
    expect(inbox?.textContent).toBe(`${f.incoming(2)} →`);
    await typeInto(root.querySelector<HTMLInputElement>(`input[aria-label="${f.search}"]`), "нет такого");
    expect(root.querySelector(".friends-empty-title")?.textContent).toBe(f.noMatches);
    await click(inbox);
    expect(root.querySelector<HTMLInputElement>(`input[aria-label="${f.search}"]`)?.value).toBe("");
    expect(rowNames(root)).toEqual(["Чужой", "Новичок", "Гость"]);
    expect(buttonNamed(root, /^Входящие заявки/)).toBeNull();
    expect(rowOf(root, "Гость")?.dataset.status).toBe("outgoing");
    expect(rowOf(root, "Гость")?.textContent).toContain(f.outgoingRequest);
  });

  it.each([
    ["Отменить запрос", "Гость", "requests", { action: "remove", expected: "outgoing" }],
    ["Удалить из друзей", "Снайпер", "friends", { action: "remove", expected: "friends" }],
    ["Принять", "Чужой", "requests", { action: "accept" }],
  ])("%s for %s on the %s list sends %j and asks for the lists again", async (label, name, list, body) => {
    const root = await openFriends();
    if (list === "requests") await click(buttonNamed(root, /^Заявки/));
    const before = sent("relationships").length;
    await click(buttonNamed(rowOf(root, name) ?? root, label));
    await settle();
    expect(sent("relationship")).toEqual([{ operation: "relationship", postId: relationships.find((entry) => entry.display_name === name)?.id, body }]);
    expect(sent("relationships").length).toBeGreaterThan(before);
  });

  it("closes every action while one runs and shows its failure", async () => {
    const answer = deferred<unknown>();
    operations.relationship = () => answer.promise;
    const root = await openFriends();
    await click(buttonNamed(root, /^Заявки/));
    await click(buttonNamed(rowOf(root, "Чужой") ?? root, f.accept));
    expect(buttonNamed(rowOf(root, "Новичок") ?? root, f.accept)?.disabled).toBe(true);
    expect(buttonNamed(root, f.messages)?.disabled).toBe(true);
    await act(async () => answer.reject("Заявка уже отменена"));
    await settle();
    expect(root.querySelector('[role="alert"]')?.textContent).toBe("Заявка уже отменена");
    expect(buttonNamed(rowOf(root, "Новичок") ?? root, f.accept)?.disabled).toBe(false);
    // Another list is a fresh start without the old failure.
    await click(buttonNamed(root, /^Мои друзья/));
    expect(root.querySelector('[role="alert"]')).toBeNull();
  });

  it("refuses a join when the friend's game changed and asks for the lists again", async () => {
    operations.friend_game = () => ({ game_revision: "r2", server_id: "3f2504e0-4f89-11d3-9a0c-0305e82c3301" });
    const root = await openFriends();
    const before = sent("relationships").length;
    await click(buttonNamed(root, f.join));
    await settle();
    expect(sent("friend_game")).toEqual([{ operation: "friend_game", postId: accountId(1) }]);
    expect(root.querySelector('[role="alert"]')?.textContent).toBe(f.gameChanged);
    expect(launcher.called("play")).toEqual([]);
    expect(sent("relationships").length).toBeGreaterThan(before);
  });

  it("offers the first steps on an empty friends list", async () => {
    relationships = [];
    operations.recent_players = () => ({ items: [{ id: accountId(9), display_name: "Случайный", avatar_url: null, last_played_at: "2025-03-01T18:00:00Z" }] });
    const root = await openFriends();
    expect(root.querySelector(".friends-empty-title")?.textContent).toBe(f.lists.friends.empty);
    await click(buttonNamed(root, f.toCommunity));
    expect(navigated).toEqual(["community"]);
    await click(buttonNamed(root, f.toRecent));
    expect(rowNames(root)).toEqual(["Случайный"]);
    expect(rowOf(root, "Случайный")?.textContent).toContain(f.playedTogether + "01.03.2025");
    expect(buttonNamed(rowOf(root, "Случайный") ?? root, f.request)).not.toBeNull();
    expect(root.textContent).toContain(f.recentNote);
  });

  it("shows the game-status switch once read and saves a change", async () => {
    const root = await openFriends();
    const toggle = root.querySelector<HTMLInputElement>('.friends-switch input[type="checkbox"]');
    expect(toggle?.checked).toBe(true);
    expect(root.querySelector(".friends-switch")?.textContent).toBe(f.showGame);
    await click(toggle);
    await settle();
    expect(sent("social_privacy_update")).toEqual([{ operation: "social_privacy_update", body: { show_game_status: false } }]);
    expect(root.querySelector<HTMLInputElement>(".friends-switch input")?.checked).toBe(false);
    await unmount();

    operations.social_privacy = () => {
      throw "сеть: нет ответа";
    };
    expect((await openFriends()).querySelector(".friends-switch")).toBeNull();
  });

  it("opens a friend's card and stops polling until it is closed", async () => {
    operations.social_profile = () => ({ display_name: "Снайпер", mine: false, can_request: false, relationship: "friends", stats: null });
    const root = await openFriends();
    await click(buttonNamed(root, "Снайпер"));
    // The card's code loads on first use.
    await vi.waitFor(async () => {
      await settle();
      expect(root.querySelector('[aria-label="Профиль игрока"] h2')?.textContent).toBe("Снайпер");
    });
    const polls = sent("relationships").length;
    await act(async () => window.dispatchEvent(new Event("online")));
    await settle();
    expect(sent("relationships")).toHaveLength(polls);
    await click(buttonNamed(root, "← Вернуться"));
    await settle();
    expect(rowNames(root)).toEqual(["Снайпер", "Тихий"]);
    // Closing the card starts the poll over, with a full answer.
    expect(asked().slice(-2)).toEqual(["relationships", "recent_players"]);
  });
});
