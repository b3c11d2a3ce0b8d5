import { click, deferred, launcher, render, unmount } from "../../testing/fakeLauncher";
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { flush } from "../../state/testing";
import { answerOperations, type Operation } from "../../testing/social";
import { SocialProfile } from "./SocialProfile";
import { cardTexts as p } from "./texts";

const other = "30000000-0000-4000-8000-000000000001";

let operations: Record<string, Operation>;
let closed: number;

const card = (fields: Record<string, unknown> = {}) => ({
  display_name: "Снайпер",
  avatar_url: null,
  mine: false,
  participant_badge: false,
  looking_for: "public",
  relationship: null,
  can_request: true,
  stats: { rating: 15200, rounds_won: 311, kills: 450, deaths: 300, assists: 41 },
  profile_stats: "members",
  ...fields,
});

beforeEach(() => {
  launcher.reset();
  closed = 0;
  operations = { social_profile: () => card(), relationship: () => ({}), social_privacy_update: () => null };
  answerOperations(operations);
});
afterEach(unmount);

const sent = (operation: string) =>
  launcher
    .called("community_request")
    .filter((call) => call.args.operation === operation)
    .map((call) => call.args);
const view = (accountId = other) => render(<SocialProfile accountId={accountId} onClose={() => closed++} />);
const buttonNamed = (root: HTMLElement, label: string) =>
  [...root.querySelectorAll("button")].find((button) => button.textContent === label) ?? null;
const figures = (root: HTMLElement) => [...root.querySelectorAll(".stat-tile")].map((tile) => tile.textContent);

describe("another player's card", () => {
  it("shows the identity, the statistics and the actions", async () => {
    operations.social_profile = () => card({ participant_badge: true, relationship: "incoming" });
    const root = await view();
    expect(sent("social_profile")).toEqual([{ operation: "social_profile", postId: other }]);
    expect(root.querySelector("h2")?.textContent).toBe("Снайпер");
    expect(root.textContent).toContain(p.badge);
    expect(root.textContent).toContain(p.lookingFor + p.modes.public);
    expect(root.textContent).toContain(p.relationships.incoming);
    expect(root.textContent).not.toContain(p.mine);
    expect(figures(root)).toEqual([`${p.rating}15\u00a0200`, `${p.roundsWon}311`, `${p.kd}1,50`, `${p.assists}41`]);
    expect(buttonNamed(root, p.request)).not.toBeNull();
    expect(buttonNamed(root, p.block)).not.toBeNull();
    expect(root.querySelector("select")).toBeNull();
  });

  it("sends a request and, answered without a relationship, shows it sent", async () => {
    const root = await view();
    await click(buttonNamed(root, p.request));
    expect(sent("relationship")).toEqual([{ operation: "relationship", postId: other, body: { action: "request" } }]);
    expect(buttonNamed(root, p.request)).toBeNull();
    expect(buttonNamed(root, p.block)).not.toBeNull();
    expect(root.textContent).toContain(p.relationships.outgoing);
  });

  it("shows nothing but the blocked note and the way back after blocking", async () => {
    const root = await view();
    await click(buttonNamed(root, p.block));
    expect(sent("relationship").map((call) => call.body)).toEqual([{ action: "block" }]);
    expect(root.querySelector("section")?.textContent).toBe(p.back + p.blocked);
    await click(buttonNamed(root, p.back));
    expect(closed).toBe(1);
  });

  it("shows a failed action's text and keeps the card", async () => {
    operations.relationship = () => {
      throw "Лимит заявок на сегодня";
    };
    const root = await view();
    await click(buttonNamed(root, p.request));
    expect(root.querySelector('[role="alert"]')?.textContent).toBe("Лимит заявок на сегодня");
    expect(buttonNamed(root, p.request)?.disabled).toBe(false);
  });

  it.each([
    [{ can_request: false, can_block: false, relationship: null }, [], false],
    [{ can_request: false, relationship: "friends" }, [], true],
    [{ can_request: false, can_block: true }, [p.block], true],
  ])("offers for %j the buttons %j", async (fields, buttons, actionsShown) => {
    operations.social_profile = () => card(fields);
    const root = await view();
    const actions = root.querySelector(".player-card-actions");
    expect(actions !== null).toBe(actionsShown);
    expect([...(actions?.querySelectorAll("button") ?? [])].map((button) => button.textContent)).toEqual(buttons);
  });

  it("says statistics are not available, with a dash for no deaths on others", async () => {
    operations.social_profile = () => card({ stats: null });
    const root = await view();
    expect(root.textContent).toContain(p.noStats);
    await unmount();
    operations.social_profile = () => card({ stats: { rating: 1, rounds_won: 2, kills: 3, deaths: 0, assists: 4 } });
    expect(figures(await view())[2]).toBe(`${p.kd}—`);
  });
});

describe("one's own card", () => {
  it("shows the own mark and saves who may see the statistics", async () => {
    operations.social_profile = () => card({ mine: true, can_request: false, can_block: false, stats: null });
    const root = await view();
    expect(root.textContent).toContain(p.mine);
    expect(root.textContent).toContain(p.noStatsOwn);
    const choice = root.querySelector("select");
    expect(choice?.value).toBe("members");
    await act(async () => {
      if (choice === null) return;
      choice.value = "private";
      choice.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await act(flush);
    expect(sent("social_privacy_update")).toEqual([{ operation: "social_privacy_update", body: { profile_stats: "private" } }]);
    expect(root.querySelector("select")?.value).toBe("private");
    expect(root.querySelector('[role="status"]')?.textContent).toBe(p.saved);
  });
});

describe("loading the card", () => {
  it("offers Повторить after a failure and loads again without the old text", async () => {
    operations.social_profile = () => {
      throw "сеть: нет ответа";
    };
    const root = await view();
    expect(root.querySelector('[role="alert"]')?.textContent).toBe("сеть: нет ответа");
    const answer = deferred<unknown>();
    operations.social_profile = () => answer.promise;
    await click(buttonNamed(root, p.retry));
    expect(root.querySelector('[role="alert"]')).toBeNull();
    expect(root.textContent).toContain(p.loading);
    await act(async () => answer.resolve(card()));
    await act(flush);
    expect(root.querySelector("h2")?.textContent).toBe("Снайпер");
  });

  it("drops an answer that arrives after the card was closed", async () => {
    const answer = deferred<unknown>();
    operations.social_profile = () => answer.promise;
    const root = await view();
    await unmount();
    await act(async () => answer.resolve(card()));
    await act(flush);
    expect(root.textContent).toBe("");
  });
});
