import { readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import { startChromium } from "../tools/chromium.mjs";
import { t } from "../src/dictionary/dictionary";
import { artifactsDir, contentSecurityPolicy, openPage, serve, type Site } from "./harness";

let browser: Awaited<ReturnType<typeof startChromium>>;
let site: Site;
let fixture: Site;
const built = inject("pageDir");

beforeAll(async () => {
  site = await serve(built);
  fixture = await serve(inject("fixtureDir"));
  browser = await startChromium();
});

afterAll(async () => {
  await browser?.close();
  await site?.close();
  await fixture?.close();
});

describe("the build output", () => {
  const hashed = /^(?<base>[\w.-]+)-[A-Za-z0-9_-]{8}\.(?<ext>js|css|woff2|woff|webp)$/;

  it("names every asset by its content and splits nothing into data URLs", () => {
    expect(readdirSync(built).sort()).toEqual(["assets", "index.html"]);
    const names = readdirSync(join(built, "assets"));
    for (const name of names) expect(name).toMatch(hashed);
    const bases = names.map((name) => {
      const { base, ext } = hashed.exec(name)?.groups ?? {};
      return `${base}.${ext}`;
    });
    expect(bases.sort()).toEqual(
      [
        "index.html",
        "index.js",
        "react.js",
        "bridge.js",
        "dictionary.js",
        "index.css",
        "Community.js",
        "Community.css",
        "Conversation.js",
        "Conversation.css",
        "PublicChat.js",
        "PublicChat.css",
        "Friends.js",
        "Friends.css",
        "Directory.js",
        "Directory.css",
        "SocialProfile.js",
        "SocialProfile.css",
        ...["cyrillic", "greek", "vietnamese", "latin-ext", "latin"].map((s) => `manrope-${s}-wght-normal.woff2`),
        ...["cyrillic", "vietnamese", "latin-ext", "latin"].flatMap((s) => [
          `unbounded-${s}-700-normal.woff2`,
          `unbounded-${s}-700-normal.woff`,
        ]),
        "brenvo-arena.webp",
        "brenvo-collage.webp",
      ]
        .filter((base) => base !== "index.html")
        .sort(),
    );
    for (const sheet of names.filter((name) => name.endsWith(".css"))) {
      const css = readFileSync(join(built, "assets", sheet), "utf8");
      expect(css).not.toContain("data:");
      const urls = [...css.matchAll(/url\(([^)]+)\)/g)].map((match) => match[1] ?? "");
      for (const url of urls) expect(url).toMatch(/^\/assets\/[\w.-]+-[A-Za-z0-9_-]{8}\.(woff2|woff|webp)$/);
    }
  });

  it("starts from a document with no inline code that preloads the shared modules", () => {
    const html = readFileSync(join(built, "index.html"), "utf8");
    expect(html).toMatch(/^<!doctype html>\s*<html lang="ru">/i);
    expect(html).toContain('<meta charset="UTF-8" />');
    expect(html).toContain('<meta name="viewport" content="width=device-width, initial-scale=1.0" />');
    expect(html).toContain("<title>BRENVO</title>");
    expect(html).toMatch(/<script type="module" crossorigin src="\/assets\/index-[\w-]{8}\.js"><\/script>/);
    for (const shared of ["react", "dictionary", "bridge"])
      expect(html).toMatch(new RegExp(`<link rel="modulepreload" crossorigin href="/assets/${shared}-[\\w-]{8}\\.js">`));
    expect(html).toMatch(/<link rel="stylesheet" crossorigin href="\/assets\/index-[\w-]{8}\.css">/);
    expect(html).toMatch(/<body>\s*<div id="root"><\/div>\s*<\/body>/);
    expect(html.match(/<script/g)).toHaveLength(1);
    expect(html).not.toMatch(/<style|style=|nonce/);
  });
});

describe("the built page under the launcher's policy", () => {
  it("loads with no violation and no request outside its origin", async () => {
    const loaded = await openPage(browser.context, `${site.origin}/`);
    const { page } = loaded;
    await expect.poll(() => page.locator(".brand-word").textContent()).toBe("brenvo");
    const response = await page.request.get(`${site.origin}/`);
    expect(response.headers()["content-security-policy"]).toBe(contentSecurityPolicy);
    expect(await page.evaluate(() => Object.isFrozen(Object.prototype))).toBe(true);
    expect(await loaded.violations()).toEqual([]);
    expect(loaded.outside).toEqual([]);
    expect(loaded.consoleErrors).toEqual([]);
    await page.close();
  });

  it("reports the policy's refusals, so a clean load means something", async () => {
    const loaded = await openPage(browser.context, `${site.origin}/`);
    await loaded.page.evaluate(async () => {
      const style = document.createElement("style");
      style.textContent = "body { color: red }";
      document.head.append(style);
      await fetch("http://192.0.2.1/").catch(() => {});
    });
    await expect.poll(() => loaded.violations()).toEqual(
      expect.arrayContaining([expect.stringMatching(/^style-src/), expect.stringMatching(/^connect-src/)]),
    );
    await loaded.page.close();
  });

  it("reports an uncaught page error through the bridge", async () => {
    const loaded = await openPage(browser.context, `${site.origin}/`, { report_error: { ok: null } });
    await loaded.page.evaluate(() => {
      setTimeout(() => {
        throw new Error("проверка отчёта");
      });
    });
    const reports = async () => (await loaded.calls()).filter((call) => call.command === "report_error");
    await expect.poll(reports).toEqual([{ command: "report_error", args: { code: "ui_error", message: "проверка отчёта" } }]);
    await loaded.page.close();
  });

  it("declares the font faces in their order, each for its subset's ranges", async () => {
    const loaded = await openPage(browser.context, `${site.origin}/`);
    const faces = await loaded.page.evaluate(() =>
      [...document.fonts].map((face) => `${face.family} ${face.weight} ${face.display} ${face.unicodeRange}`),
    );
    const ranges = {
      cyrillic: "U+301, U+400-45F, U+490-491, U+4B0-4B1, U+2116",
      greek: "U+370-377, U+37A-37F, U+384-38A, U+38C, U+38E-3A1, U+3A3-3FF",
      vietnamese:
        "U+102-103, U+110-111, U+128-129, U+168-169, U+1A0-1A1, U+1AF-1B0, U+300-301, U+303-304, U+308-309, U+323, U+329, U+1EA0-1EF9, U+20AB",
      latinExt:
        "U+100-2BA, U+2BD-2C5, U+2C7-2CC, U+2CE-2D7, U+2DD-2FF, U+304, U+308, U+329, U+1D00-1DBF, U+1E00-1E9F, U+1EF2-1EFF, U+2020, U+20A0-20AB, U+20AD-20C0, U+2113, U+2C60-2C7F, U+A720-A7FF",
      latin:
        "U+0-FF, U+131, U+152-153, U+2BB-2BC, U+2C6, U+2DA, U+2DC, U+304, U+308, U+329, U+2000-206F, U+20AC, U+2122, U+2191, U+2193, U+2212, U+2215, U+FEFF, U+FFFD",
    };
    expect(faces).toEqual([
      ...[ranges.cyrillic, ranges.greek, ranges.vietnamese, ranges.latinExt, ranges.latin].map(
        (range) => `Manrope Variable 200 800 swap ${range}`,
      ),
      ...[ranges.cyrillic, ranges.vietnamese, ranges.latinExt, ranges.latin].map((range) => `Unbounded 700 swap ${range}`),
    ]);
    await loaded.page.close();
  });

  it("draws the theme with its own fonts, Cyrillic included", async () => {
    const loaded = await openPage(browser.context, `${site.origin}/`);
    const { page } = loaded;
    await page.setViewportSize({ width: 1280, height: 820 });
    await page.evaluate(showThemeSpecimen, {
      title: t.servers.title,
      primary: t.launch.launch,
      secondary: t.servers.resume,
      danger: t.build.uninstall,
      plain: t.build.check,
      notice: t.servers.staleError,
      warn: t.build.mandatory,
      error: t.build.errors.network,
      good: t.build.auto,
      pills: [t.servers.ad, t.servers.highlighted, t.profile.equipped],
      columns: Object.values(t.servers.columns),
      choices: [t.settings.playBuild, t.settings.playSteam],
      search: t.servers.search,
      toggle: t.settings.closeToTray,
      running: t.running,
      hero: t.home.suggested,
    });
    await page.evaluate(() => document.fonts.ready);
    const fonts = await page.evaluate(() => ({
      manrope: document.fonts.check('600 16px "Manrope Variable"', "Серверы"),
      unbounded: document.fonts.check("700 17px Unbounded", "brenvo"),
      loaded: [...document.fonts].filter((face) => face.status === "loaded").map((face) => `${face.family} ${face.unicodeRange}`),
      body: getComputedStyle(document.body).fontFamily,
    }));
    expect(fonts.manrope).toBe(true);
    expect(fonts.unbounded).toBe(true);
    expect(fonts.body).toMatch(/^"Manrope Variable"/);
    // The Cyrillic subset of Manrope and the Latin one of Unbounded were fetched and applied.
    expect(site.requests).toEqual(expect.arrayContaining([expect.stringMatching(/^\/assets\/manrope-cyrillic-wght-normal-[\w-]{8}\.woff2$/)]));
    expect(site.requests).toEqual(expect.arrayContaining([expect.stringMatching(/^\/assets\/unbounded-latin-700-normal-[\w-]{8}\.woff2$/)]));
    expect(site.requests).toEqual(expect.arrayContaining([expect.stringMatching(/^\/assets\/brenvo-arena-[\w-]{8}\.webp$/)]));
    expect(fonts.loaded.some((face) => face.startsWith("Manrope Variable") && face.includes("U+400-45F"))).toBe(true);
    const shot = join(artifactsDir(), "page-theme.png");
    writeFileSync(shot, await page.screenshot());
    expect(await loaded.violations()).toEqual([]);
    expect(loaded.outside).toEqual([]);
    await page.close();
  });
});

describe("the page bridge in the browser", () => {
  it("sends wrapper calls by command name with camelCase arguments", async () => {
    const loaded = await openPage(browser.context, `${fixture.origin}/`, {
      play: { ok: "build" },
      build_uninstall: { fail: "закройте игру, потом удаляйте сборку" },
      equip: { ok: null },
    });
    const results = await loaded.page.evaluate(async () => {
      const bridge = (window as unknown as { pageBridge: typeof import("../src/bridge") }).pageBridge;
      const route = await bridge.play("3f2504e0-4f89-11d3-9a0c-0305e82c3301", null, "10.0.0.5:27015");
      const refusal = await bridge.buildUninstall(false).catch((failure: unknown) => failure);
      await bridge.equip("player_ct", null);
      return { route, refusal, browserOnly: bridge.browserOnly };
    });
    expect(results).toEqual({ route: "build", refusal: "закройте игру, потом удаляйте сборку", browserOnly: false });
    expect(await loaded.calls()).toEqual([
      {
        command: "play",
        args: { id: "3f2504e0-4f89-11d3-9a0c-0305e82c3301", password: null, expectedAddress: "10.0.0.5:27015" },
      },
      { command: "build_uninstall", args: { removeUser: false } },
      { command: "equip", args: { slot: "player_ct", ownedId: null } },
    ]);
    expect(await loaded.violations()).toEqual([]);
    await loaded.page.close();
  });

  it("hands an event's payload to its subscriber", async () => {
    const loaded = await openPage(browser.context, `${fixture.origin}/`);
    await loaded.page.evaluate(async () => {
      const bridge = (window as unknown as { pageBridge: typeof import("../src/bridge") }).pageBridge;
      const seen: unknown[] = [];
      Object.defineProperty(window, "seen", { value: seen });
      await bridge.onBuild((status) => seen.push(status));
      const stop = await bridge.onDeepLink((id) => seen.push(id));
      Object.defineProperty(window, "stopDeepLink", { value: stop });
    });
    const status = {
      dir: "/home/player/.local/share/BRENVO/CS 1.6",
      installed: null,
      available: null,
      job: "install",
      progress: { downloaded: 512, total: 1024 },
      error: null,
      running: false,
    };
    await loaded.deliver("build", status);
    await loaded.deliver("deep-link", "3f2504e0-4f89-11d3-9a0c-0305e82c3301");
    await loaded.page.evaluate(() => (window as unknown as { stopDeepLink: () => void }).stopDeepLink());
    await loaded.deliver("deep-link", "ignored-after-unsubscribe");
    await loaded.deliver("game", true);
    expect(await loaded.page.evaluate(() => (window as unknown as { seen: unknown[] }).seen)).toEqual([
      status,
      "3f2504e0-4f89-11d3-9a0c-0305e82c3301",
    ]);
    await loaded.page.close();
  });
});

interface Specimen {
  title: string;
  primary: string;
  secondary: string;
  danger: string;
  plain: string;
  notice: string;
  warn: string;
  error: string;
  good: string;
  pills: string[];
  columns: string[];
  choices: string[];
  search: string;
  toggle: string;
  running: string;
  hero: string;
}

// Runs in the page: theme classes on plain elements, texts set as text. The specimen's own
// spacing goes through the style object, which the policy allows (no style attribute in markup).
function showThemeSpecimen(texts: Specimen): void {
  const make = (tag: string, className: string, text?: string, parent?: Element): HTMLElement => {
    const element = document.createElement(tag);
    if (className) element.className = className;
    if (text !== undefined) element.textContent = text;
    parent?.append(element);
    return element;
  };
  const main = document.querySelector(".main");
  if (main === null) throw new Error("no main area");
  const column = make("div", "", undefined, main);
  Object.assign(column.style, { display: "grid", gap: "16px", maxWidth: "980px" });
  const row = (parent: Element = column) => {
    const element = make("div", "", undefined, parent);
    Object.assign(element.style, { display: "flex", flexWrap: "wrap", alignItems: "center", gap: "10px" });
    return element;
  };

  make("h1", "page-title", texts.title, column);
  make("p", "text-2", texts.running, column);
  const hero = make("section", "hero", undefined, column);
  make("p", "hero-title", texts.hero, hero);

  const buttons = row();
  make("button", "btn btn-primary", texts.primary, buttons);
  make("button", "btn btn-secondary", texts.secondary, buttons);
  make("button", "btn", texts.plain, buttons);
  make("button", "btn btn-danger", texts.danger, buttons);
  const disabled = make("button", "btn btn-sm", texts.plain, buttons) as HTMLButtonElement;
  disabled.disabled = true;

  const controls = row();
  const input = make("input", "input input-filter", undefined, controls) as HTMLInputElement;
  input.placeholder = texts.search;
  const select = make("label", "select", undefined, controls);
  const box = make("select", "", undefined, select);
  for (const name of texts.choices) make("option", "", name, box);
  const toggle = make("label", "toggle", undefined, controls);
  const check = make("input", "", undefined, toggle) as HTMLInputElement;
  check.type = "checkbox";
  check.checked = true;
  make("span", "toggle-track", undefined, toggle);
  make("span", "", texts.toggle, controls);
  for (const [index, pill] of texts.pills.entries()) make("span", ["pill pill-accent", "pill pill-warn", "pill pill-good"][index] ?? "pill", pill, controls);

  const notices = row();
  make("div", "notice", texts.notice, notices);
  make("div", "notice notice-warn", texts.warn, notices);
  make("div", "notice notice-error", texts.error, notices);
  make("div", "notice notice-good", texts.good, notices);

  const choices = row();
  for (const [index, name] of texts.choices.entries()) {
    const card = make("button", index === 0 ? "choice selected" : "choice", undefined, choices);
    make("div", "section-title", name, card);
  }

  const card = make("div", "card", undefined, column);
  const table = make("table", "table", undefined, card);
  const head = make("tr", "", undefined, make("thead", "", undefined, table));
  for (const name of texts.columns) make("th", "", name, head);
  const body = make("tbody", "", undefined, table);
  for (const [name, ping, style] of [
    ["BRENVO | Паблик #1", "24", "ping-good"],
    ["BRENVO | Микс 5×5 — Ёжик", "87", "ping-ok"],
    ["Старый сервер", "143", "ping-bad"],
  ] as const) {
    const tr = make("tr", "", undefined, body);
    make("td", "ellipsis", name, tr);
    make("td", "", "Паблик", tr);
    make("td", "", "de_dust2", tr);
    make("td", "num", "17 / 32", tr);
    make("td", `num ${style}`, ping, tr);
    make("td", "", "RU", tr);
  }
  const fill = make("div", "progress-fill", undefined, make("div", "progress", undefined, column));
  fill.style.width = "62%";
}
