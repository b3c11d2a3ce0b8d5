import { render, unmount } from "../../testing/fakeLauncher";
import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { serverItem } from "../../testing/records";
import { ServerChats } from "./ChatRooms";
import { readChatServers } from "./feed";
import { c } from "./texts";

const pub = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";
const mix = "9b2d1c4e-2f3a-4b5c-8d6e-7f8091a2b3c4";
const servers = [serverItem(pub, { hostname: "Паблик" }), serverItem(mix, { hostname: "Микс" })];

afterEach(unmount);

describe("the public servers' chats", () => {
  it.each([
    ["nothing while asked for", undefined, ""],
    ["the failure", null, c.serverChatsFailed],
    ["nothing for rooms of unlisted servers only", ["0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0"], ""],
    ["one button for one listed server", [pub], c.serverChat("Паблик")],
    ["a choice for more, in the listing's order", [mix, pub], c.serverChats + c.chooseServer + "Паблик" + "Микс"],
  ])("shows %s", async (_, rooms, text) => {
    const root = await render(<ServerChats rooms={rooms} servers={servers} onOpen={() => {}} />);
    expect(root.textContent).toBe(text);
  });

  it("opens the room chosen from the list", async () => {
    const opened: string[] = [];
    const root = await render(<ServerChats rooms={[pub, mix]} servers={servers} onOpen={(id) => opened.push(id)} />);
    const choice = root.querySelector("select");
    await act(async () => {
      if (choice === null) return;
      choice.value = mix;
      choice.dispatchEvent(new Event("change", { bubbles: true }));
    });
    expect(opened).toEqual([mix]);
    expect(choice?.value).toBe("");
  });

  it("reads each room id once and a bounded number of them", () => {
    expect(readChatServers({ ids: [pub, pub, "", 7, mix] })).toEqual([pub, mix]);
    expect(readChatServers({ ids: "all" })).toEqual([]);
    expect(readChatServers({ ids: Array.from({ length: 10000 }, (_, n) => `id-${n}`) })).toHaveLength(200);
  });
});
