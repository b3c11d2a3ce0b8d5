import { launcher, listed, noBuild, render, steamReady, unmount } from "../../testing/fakeLauncher";
import { act, Profiler, type ComponentProps } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { BuildStatus } from "../../bridge";
import { AppStateProvider } from "../../state";
import { flush } from "../../state/testing";
import { LaunchButton } from "../launch/LaunchButton";
import { CountryFlag } from "./CountryFlag";
import { Servers } from "./Servers";

// Every commit of the table, counted by a profiler around the real one.
const commits = vi.hoisted(() => ({ table: 0 }));
vi.mock("./ServerTable", async (importOriginal) => {
  const real = await importOriginal<typeof import("./ServerTable")>();
  return {
    ServerTable: (props: ComponentProps<typeof real.ServerTable>) => (
      <Profiler id="table" onRender={() => commits.table++}>
        <real.ServerTable {...props} />
      </Profiler>
    ),
  };
});

const noop = () => {};

beforeEach(() => {
  launcher.reset();
  localStorage.clear();
  steamReady();
  commits.table = 0;
});
afterEach(unmount);

describe("the server list", () => {
  it("is not drawn again for a build progress event, which the launch button shows", async () => {
    const installing = (downloaded: number): BuildStatus => ({ ...noBuild, job: "install", progress: { downloaded, total: 1000 } });
    launcher.answers.game_status = () => null;
    launcher.answers.build_status = () => installing(100);
    const view = await render(
      <AppStateProvider>
        <Servers navigate={noop} openOnboarding={noop} />
        <LaunchButton home={false} onInstall={noop} />
      </AppStateProvider>,
    );
    expect(view.querySelector(".servers-list tbody")?.textContent).toContain(listed.hostname);
    expect(view.querySelector(".launch-percent")?.textContent).toBe("10%");
    const drawn = commits.table;
    expect(drawn).toBeGreaterThan(0);

    for (const downloaded of [250, 500, 750]) {
      await act(async () => launcher.emit("build", installing(downloaded)));
      await act(flush);
    }
    expect(view.querySelector(".launch-percent")?.textContent).toBe("75%");
    expect(commits.table).toBe(drawn);
  });
});

describe("CountryFlag", () => {
  it.each<[string, unknown, string, string | null]>([
    ["a drawn flag", "ru", "svg", "Россия"],
    ["a code without a drawing", "jp", "span", "Япония"],
    ["no code", null, "span", null],
    ["an empty code", "", "span", null],
    ["a code Intl refuses", "1x", "span", "1X"],
    ["a long text", "russia", "span", "RUSSIA"],
    ["markup", "<b>", "span", "<B>"],
    ["a number", 7, "span", null],
  ])("shows %s without failing the row", async (_, code, tag, label) => {
    const view = await render(<CountryFlag code={code} />);
    const shown = view.firstElementChild;
    expect(shown?.tagName.toLowerCase()).toBe(tag);
    if (label === null) expect(shown?.textContent).toBe("—");
    else expect(shown?.getAttribute(tag === "svg" ? "aria-label" : "title")).toBe(label);
  });
});
