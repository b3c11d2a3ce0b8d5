import { click, render, typeInto, unmount } from "../../testing/fakeLauncher";
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DirectoryMode, DirectoryPage } from "../../records/types";
import { deferred, flush } from "../../state/testing";
import { directoryEntry } from "../../testing/social";
import { Directory, PlayerPreview } from "./Directory";
import { SEARCH_DELAY } from "./directory";
import type { DirectoryClient, RelationshipAction } from "./directoryClient";
import { directoryTexts as d } from "./texts";

const me = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
const entry = directoryEntry;

type Query = [text: string, offset: number, mode: DirectoryMode | ""];
let queries: Query[];
let listed: (query: Query) => DirectoryPage | Promise<DirectoryPage>;
let visibility: (DirectoryMode | null)[];
let actions: [string, RelationshipAction][];
let actionAnswer: () => Promise<{ relationship?: "friends" | "incoming" | "outgoing" }>;
let opened: string[];

const client: DirectoryClient = {
  list: async (...query) => {
    queries.push(query);
    return listed(query);
  },
  visibility: async (mode) => {
    visibility.push(mode);
    return null;
  },
  action: (accountId, action) => {
    actions.push([accountId, action]);
    return actionAnswer();
  },
};

const picture = (name: string, _url: string | null, size: number) => <i data-size={size}>{name}</i>;
const link = (path: string, className: string, content: React.ReactNode) => (
  <button type="button" className={className} data-path={path} onClick={() => opened.push(path)}>
    {content}
  </button>
);

beforeEach(() => {
  queries = [];
  visibility = [];
  actions = [];
  opened = [];
  listed = () => ({ items: [entry(1), entry(2, { relationship: "incoming" })], more: true, mode: null });
  actionAnswer = async () => ({ relationship: "friends" });
});
afterEach(async () => {
  await unmount();
  vi.useRealTimers();
});

const view = () => render(<Directory name="Ёжик" accountId={me} avatarUrl={null} client={client} picture={picture} link={link} />);
const buttonNamed = (root: HTMLElement, label: string) =>
  [...root.querySelectorAll("button")].find((button) => button.textContent === label) ?? null;
const status = (root: HTMLElement) => root.querySelector('[role="status"]')?.textContent;
const names = (root: HTMLElement) => [...root.querySelectorAll(".players-list .player-name")].map((name) => name.textContent);
const search = (root: HTMLElement) => root.querySelector<HTMLInputElement>(`input[aria-label="${d.search}"]`);

describe("the directory's query", () => {
  it("sends one query for quick typing, after the pause from offset 0", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const root = await view();
    await click(buttonNamed(root, d.forward));
    expect(queries).toEqual([
      ["", 0, ""],
      ["", 12, ""],
    ]);
    await typeInto(search(root), "a");
    await act(() => vi.advanceTimersByTimeAsync(SEARCH_DELAY - 100));
    await typeInto(search(root), "ab ");
    await act(() => vi.advanceTimersByTimeAsync(SEARCH_DELAY - 1));
    expect(queries).toHaveLength(2);
    expect(status(root)).toBe(d.loading);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(queries.at(-1)).toEqual(["ab", 0, ""]);
    expect(queries).toHaveLength(3);
    expect(names(root)).toEqual(["Игрок 1", "Игрок 2"]);
  });

  it("drops the answer of a query a newer one replaced", async () => {
    const slow = deferred<DirectoryPage>();
    listed = (query) => (query[2] === "mix" ? slow.promise : { items: [entry(5)], more: false, mode: null });
    const root = await view();
    await click(buttonNamed(root, d.modes.mix));
    await click(buttonNamed(root, d.modes.any));
    expect(names(root)).toEqual(["Игрок 5"]);
    await act(async () => slow.resolve({ items: [entry(9)], more: false, mode: null }));
    await act(flush);
    expect(names(root)).toEqual(["Игрок 5"]);
    expect(queries.map((query) => query[2])).toEqual(["", "mix", "any"]);
  });

  it("pages by 12 and shows each pager button only where it leads somewhere", async () => {
    listed = ([, offset]) => ({ items: [entry(offset + 1)], more: offset < 12, mode: null });
    const root = await view();
    expect(buttonNamed(root, d.back)).toBeNull();
    await click(buttonNamed(root, d.forward));
    expect(names(root)).toEqual(["Игрок 13"]);
    expect(buttonNamed(root, d.forward)).toBeNull();
    await click(buttonNamed(root, d.back));
    expect(queries.map((query) => query[1])).toEqual([0, 12, 0]);
  });

  it("hides the entries behind a failure and repeats the same page on Повторить", async () => {
    listed = ([, offset]) => (offset === 12 ? Promise.reject("сеть: нет ответа") : { items: [entry(1)], more: true, mode: null });
    const root = await view();
    await click(buttonNamed(root, d.forward));
    expect(root.querySelector('[role="alert"]')?.textContent).toBe("сеть: нет ответа" + d.retry);
    expect(names(root)).toEqual([]);
    listed = () => ({ items: [entry(14)], more: false, mode: null });
    await click(buttonNamed(root, d.retry));
    expect(queries.at(-1)).toEqual(["", 12, ""]);
    expect(names(root)).toEqual(["Игрок 14"]);
    expect(root.querySelector('[role="alert"]')).toBeNull();
  });

  it.each([
    ["first page without search", [] as string[], d.emptyTitle, false],
    ["search", ["ёж"], d.noMatches, true],
  ])("an empty answer on the %s reads its own way", async (_, typed, title, reset) => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    listed = () => ({ items: [], more: false, mode: null });
    const root = await view();
    for (const text of typed) {
      await typeInto(search(root), text);
      await act(() => vi.advanceTimersByTimeAsync(SEARCH_DELAY));
    }
    expect(root.querySelector(".players-empty-title")?.textContent).toBe(title);
    expect(buttonNamed(root, d.reset) !== null).toBe(reset);
    expect([...root.querySelectorAll(".players-empty [data-path]")].map((element) => element.getAttribute("data-path"))).toEqual([
      "/community/chat",
      "/servers",
    ]);
  });
});

describe("friend requests from the directory", () => {
  it("accepts an incoming request and links the new friend to the friends screen", async () => {
    const root = await view();
    await click(buttonNamed(root, d.accept));
    expect(actions).toEqual([[entry(2).id, "accept"]]);
    expect(status(root)).toBe(d.nowFriends);
    expect(buttonNamed(root, d.inFriends)?.dataset.path).toBe("/friends");
  });

  it("counts a request answered without a relationship as sent", async () => {
    actionAnswer = async () => ({});
    const root = await view();
    await click(buttonNamed(root, d.add));
    expect(actions).toEqual([[entry(1).id, "request"]]);
    expect(status(root)).toBe(d.requested);
    expect(buttonNamed(root, d.requested)?.disabled).toBe(true);
  });

  it("keeps the entries when a request fails, and closes every button while one runs", async () => {
    const answer = deferred<{ relationship?: "friends" }>();
    actionAnswer = () => answer.promise;
    const root = await view();
    await click(buttonNamed(root, d.add));
    expect(buttonNamed(root, d.accept)?.disabled).toBe(true);
    expect(search(root)?.disabled).toBe(true);
    await act(async () => answer.reject("Игрок вас заблокировал"));
    await act(flush);
    expect(root.querySelector('[role="alert"]')?.textContent).toContain("Игрок вас заблокировал");
    expect(names(root)).toEqual(["Игрок 1", "Игрок 2"]);
    expect(buttonNamed(root, d.accept)?.disabled).toBe(false);
  });

  it("links each player to their card with the picture at 46 pixels", async () => {
    const root = await view();
    const links = [...root.querySelectorAll(".players-list .player-link")];
    expect(links.map((element) => element.getAttribute("data-path"))).toEqual([`/profile/${entry(1).id}`, `/profile/${entry(2).id}`]);
    expect(links[0]?.querySelector("i")?.dataset.size).toBe("46");
  });
});

describe("the own listing", () => {
  const ownLine = (root: HTMLElement) => root.querySelector(".players-me .muted")?.textContent;
  const modeChoice = (root: HTMLElement) => root.querySelector<HTMLSelectElement>(".players-looking select");

  it("takes the listed mode as the choice, and leaves the directory on the main button", async () => {
    listed = () => ({ items: [entry(1)], more: false, mode: "mix" });
    const root = await view();
    expect(ownLine(root)).toBe(d.inCatalog + d.modes.mix);
    expect(modeChoice(root)?.value).toBe("mix");
    listed = () => ({ items: [entry(1)], more: false, mode: null });
    await click(buttonNamed(root, d.hide));
    expect(visibility).toEqual([null]);
    expect(status(root)).toBe(d.unlisted);
    expect(ownLine(root)).toBe(d.hidden);
    expect(queries.at(-1)).toEqual(["", 0, ""]);
    expect(buttonNamed(root, d.addSelf)).not.toBeNull();
  });

  it("saves another mode and offers to cancel the choice meanwhile", async () => {
    listed = () => ({ items: [], more: false, mode: "public" });
    const root = await view();
    const choice = modeChoice(root);
    await act(async () => {
      if (choice === null) return;
      choice.value = "other";
      choice.dispatchEvent(new Event("change", { bubbles: true }));
    });
    expect(buttonNamed(root, d.saveMode)?.className).toContain("btn-primary");
    await click(buttonNamed(root, d.cancelChoice));
    expect(modeChoice(root)?.value).toBe("public");
    expect(buttonNamed(root, d.cancelChoice)).toBeNull();
  });

  it("waits for the first answer before it can be changed", async () => {
    const first = deferred<DirectoryPage>();
    listed = () => first.promise;
    const root = await view();
    expect(ownLine(root)).toBe(d.checking);
    expect(buttonNamed(root, d.addSelf)?.disabled).toBe(true);
    expect(modeChoice(root)?.disabled).toBe(true);
    await act(async () => first.resolve({ items: [], more: false, mode: null }));
    await act(flush);
    expect(buttonNamed(root, d.addSelf)?.disabled).toBe(false);
  });
});

describe("the directory's preview", () => {
  it("shows the first three players, or the invitation when the query fails", async () => {
    listed = () => ({ items: [1, 2, 3, 4].map((n) => entry(n)), more: true, mode: null });
    const root = await render(<PlayerPreview client={client} picture={picture} link={link} />);
    expect([...root.querySelectorAll(".player-name")].map((name) => name.textContent)).toEqual(["Игрок 1", "Игрок 2", "Игрок 3"]);
    expect(root.querySelector("h2")?.textContent).toBe(d.previewTitle);
    expect(buttonNamed(root, d.findPlayers)?.dataset.path).toBe("/community/players");
    expect(queries).toEqual([["", 0, ""]]);
    await unmount();

    listed = () => Promise.reject("сеть: нет ответа");
    const failed = await render(<PlayerPreview client={client} picture={picture} link={link} />);
    expect(failed.querySelector("h2")?.textContent).toBe(d.previewEmptyTitle);
    expect(failed.textContent).toContain(d.previewEmpty);
  });
});
