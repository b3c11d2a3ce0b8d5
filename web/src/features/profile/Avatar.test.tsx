import { deferred, launcher, render, unmount } from "../../testing/fakeLauncher";
import { act, useState } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { flush } from "../../state/testing";
import { AvatarFace, nameHue, nameInitial, ProfileAvatar } from "./Avatar";

const PNG = "data:image/png;base64,iVBORw0KGgo=";
const JPEG = "data:image/jpeg;base64,/9j/4AAQ";

const stops = (view: HTMLElement) => [...view.querySelectorAll("stop")].map((stop) => stop.getAttribute("stop-color"));
const image = (view: HTMLElement) => view.querySelector("img")?.getAttribute("src") ?? null;

beforeEach(() => launcher.reset());
afterEach(unmount);

describe("AvatarFace", () => {
  it.each([
    ["   ", "?"],
    ["", "?"],
    ["ёжик", "Ё"],
    ["  bob", "B"],
    ["Ωmega", "Ω"],
  ])("shows %j as the initial %s", async (name, initial) => {
    expect(nameInitial(name)).toBe(initial);
    const view = await render(<AvatarFace name={name} />);
    expect(view.querySelector(".p-ava")?.textContent).toBe(initial);
    expect(view.querySelector(".p-ava")?.getAttribute("aria-hidden")).toBe("true");
  });

  it("colours a name by its hue, the same every time and usually another for another name", async () => {
    // h = (h × 31 + unit) mod 360 over "Ab": 65, then (65 × 31 + 98) mod 360.
    expect(nameHue("A")).toBe(65);
    expect(nameHue("Ab")).toBe((65 * 31 + 98) % 360);
    // A code point beyond the first plane counts with its first unit alone.
    expect(nameHue("😀")).toBe(0xd83d % 360);
    const view = await render(
      <>
        <AvatarFace name="Снайпер" />
        <AvatarFace name="Снайпер" />
        <AvatarFace name="Снайпар" />
      </>,
    );
    const [first, second, other] = [...view.querySelectorAll(".p-ava")].map((face) => stops(face as HTMLElement));
    const hue = nameHue("Снайпер");
    expect(first).toEqual([`hsl(${hue} 65% 45%)`, `hsl(${(hue + 40) % 360} 65% 32%)`]);
    expect(second).toEqual(first);
    expect(other).not.toEqual(first);
  });

  it("shows a picture only from a data URL, and the initial once it fails to load", async () => {
    const view = await render(<AvatarFace name="bob" image="https://cdn.example/a.png" />);
    expect(image(view)).toBeNull();
    await unmount();
    const shown = await render(<AvatarFace name="bob" image={PNG} />);
    expect(image(shown)).toBe(PNG);
    expect(shown.querySelector("img")?.getAttribute("alt")).toBe("");
    await act(async () => shown.querySelector("img")?.dispatchEvent(new Event("error")));
    expect(image(shown)).toBeNull();
    expect(shown.textContent).toBe("B");
  });
});

describe("ProfileAvatar", () => {
  it("asks for nothing without an address", async () => {
    const view = await render(<ProfileAvatar name="bob" url={null} />);
    expect(launcher.calls).toEqual([]);
    expect(view.textContent).toBe("B");
  });

  it("shows the answer for the address asked, and drops the answer for an older one", async () => {
    const answers = new Map([
      ["https://a/1.png", deferred<string>()],
      ["https://a/2.png", deferred<string>()],
    ]);
    launcher.answers.profile_avatar = ({ url }) => answers.get(url as string)?.promise;
    let show: (url: string) => void = () => {};
    function Switcher() {
      const [url, setUrl] = useState("https://a/1.png");
      show = setUrl;
      return <ProfileAvatar name="bob" url={url} />;
    }
    const view = await render(<Switcher />);
    await act(async () => show("https://a/2.png"));
    await act(async () => answers.get("https://a/1.png")?.resolve(PNG));
    await act(flush);
    expect(image(view)).toBeNull();
    await act(async () => answers.get("https://a/2.png")?.resolve(JPEG));
    await act(flush);
    expect(image(view)).toBe(JPEG);
    expect(launcher.called("profile_avatar").map((call) => call.args)).toEqual([{ url: "https://a/1.png" }, { url: "https://a/2.png" }]);
  });

  it("keeps the initial when the launcher refuses the picture", async () => {
    launcher.answers.profile_avatar = () => {
      throw "Недопустимый адрес аватара";
    };
    const view = await render(<ProfileAvatar name="bob" url="http://evil.example/a.png" />);
    expect(image(view)).toBeNull();
    expect(view.textContent).toBe("B");
  });
});
