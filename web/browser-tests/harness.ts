/*
 * The page as the launcher runs it: the built files served on loopback with the launcher's
 * content security policy as a header on HTML, a scriptable fake of the injected bridge, and
 * Object.prototype frozen before any page script, in Debian's chromium.
 */
import { mkdirSync, readFileSync, statSync } from "node:fs";
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import { dirname, extname, join, normalize, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import type { BrowserContext, Page } from "playwright-core";

export const webRoot = resolve(dirname(fileURLToPath(import.meta.url)), "..");
export const repoRoot = resolve(webRoot, "..");

/** The policy the launcher sends with every HTML file; one text, shared with the launcher. */
export const contentSecurityPolicy = readFileSync(join(repoRoot, "app-config", "content-security-policy.txt"), "utf8").trim();

export function artifactsDir(): string {
  const dir = process.env.BRENVO_ARTIFACTS || join(repoRoot, "build", "artifacts");
  mkdirSync(dir, { recursive: true });
  return dir;
}

const contentTypes: Record<string, string> = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".woff2": "font/woff2",
  ".woff": "font/woff",
  ".webp": "image/webp",
  ".png": "image/png",
  ".svg": "image/svg+xml",
};

function isFile(path: string): boolean {
  try {
    return statSync(path).isFile();
  } catch {
    return false;
  }
}

export interface Site {
  origin: string;
  /** Every path asked for, in order. */
  requests: string[];
  close(): Promise<void>;
}

/**
 * Serves a built folder the way the launcher's scheme does: the path, then path.html, then
 * path/index.html, else the document itself, so no path is ever missing.
 */
export async function serve(folder: string): Promise<Site> {
  const root = resolve(folder);
  const requests: string[] = [];
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url ?? "/", "http://loopback").pathname);
    requests.push(path);
    const relative = path.replace(/^\/+/, "") || "index.html";
    const candidates = [relative, `${relative}.html`, `${relative}/index.html`, "index.html"];
    const file = candidates
      .map((candidate) => normalize(join(root, candidate)))
      .find((candidate) => (candidate === root || candidate.startsWith(root + sep)) && isFile(candidate));
    if (file === undefined) {
      response.writeHead(500).end();
      return;
    }
    const type = contentTypes[extname(file)] ?? "application/octet-stream";
    const headers: Record<string, string> = { "Content-Type": type, "Cache-Control": "no-store" };
    if (type === "text/html") headers["Content-Security-Policy"] = contentSecurityPolicy;
    response.writeHead(200, headers).end(readFileSync(file));
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    requests,
    close: () => new Promise((done) => server.close(() => done())),
  };
}

/**
/**
 * A scripted answer: the value the command resolves with, or the failure it rejects with, or
 * `hold`: the call waits until the test releases it with an answer (a sign-in that waits for
 * the browser, say); a list answers call after call in its order, its last entry every call
 * after that. An answer under "command:operation" (for example "community_request:feed") wins
 * over the command's own for calls with that `operation` argument.
 */
type Settled = { ok: unknown } | { fail: string | null };
export type Answer = Settled | { hold: true } | Array<Settled>;

export interface BridgeCall {
  command: string;
  args: Record<string, unknown>;
}

// Runs in the page before its scripts: the same object the launcher injects, backed by a
// table of answers, then the prototype freeze the launcher applies.
function installFakeBridge(answers: Record<string, Answer>): void {
  const calls: BridgeCall[] = [];
  const take = (key: string) => {
    const answer = answers[key];
    if (!Array.isArray(answer)) return answer;
    return answer.length > 1 ? answer.shift() : answer[0];
  };
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const windowState: Record<string, boolean> = { visible: true, minimised: false };
  const held = new Map<string, Array<(answer: Settled) => void>>();
  const settle = (answer: Settled) => ("ok" in answer ? Promise.resolve(answer.ok) : Promise.reject(answer.fail));
  const bridge = Object.freeze({
    invoke(command: string, args: Record<string, unknown>): Promise<unknown> {
      calls.push({ command, args: JSON.parse(JSON.stringify(args)) });
      const operation = typeof args?.operation === "string" ? take(`${command}:${args.operation}`) : undefined;
      const answer = operation ?? take(command);
      if (answer === undefined) return Promise.reject(`Command ${command} not found`);
      if ("hold" in answer)
        return new Promise((resolve, reject) => {
          const waiting = held.get(command) ?? [];
          waiting.push((given) => settle(given).then(resolve, reject));
          held.set(command, waiting);
        });
      return settle(answer);
    },
    listen(event: string, handler: (payload: unknown) => void): () => void {
      let set = listeners.get(event);
      if (set === undefined) listeners.set(event, (set = new Set()));
      set.add(handler);
      return () => {
        set.delete(handler);
      };
    },
    window(query: string): Promise<boolean> {
      return Promise.resolve(windowState[query] === true);
    },
    deliver(event: string, payloadJson: string): void {
      const payload: unknown = JSON.parse(payloadJson);
      for (const handler of [...(listeners.get(event) ?? [])]) {
        try {
          handler(payload);
        } catch (error) {
          setTimeout(() => {
            throw error;
          });
        }
      }
    },
  });
  Object.defineProperty(window, "__BRENVO__", { value: bridge, enumerable: false });
  // What only the tests see: the recorded calls, policy violations and the window state, and
  // the ways to change answers while the page runs.
  const violations: string[] = [];
  document.addEventListener("securitypolicyviolation", (event) => {
    violations.push(`${event.effectiveDirective} ${event.blockedURI}`);
  });
  const release = (command: string, answer: Settled) => {
    for (const waiting of held.get(command) ?? []) waiting(answer);
    held.delete(command);
  };
  const setAnswer = (command: string, answer: Answer) => {
    answers[command] = answer;
  };
  Object.defineProperty(window, "__BRENVO_TEST__", {
    value: Object.freeze({ calls, violations, windowState, release, setAnswer }),
    enumerable: false,
  });
  Object.freeze(Object.prototype);
}

export interface LoadedPage {
  page: Page;
  /** Requests the page tried to make outside its own origin (all refused). */
  outside: string[];
  consoleErrors: string[];
  calls(): Promise<BridgeCall[]>;
  violations(): Promise<string[]>;
  /** Hands an event to the bridge the way the launcher does: a name and JSON text. */
  deliver(event: string, payload: unknown): Promise<void>;
  /** Answers the held calls of a command; later calls get their scripted answer as before. */
  release(command: string, answer: Settled): Promise<void>;
  /** Replaces a command's scripted answer for the calls still to come. */
  setAnswer(command: string, answer: Answer): Promise<void>;
}

type TestHooks = {
  calls: BridgeCall[];
  violations: string[];
  release(command: string, answer: Settled): void;
  setAnswer(command: string, answer: Answer): void;
};

export interface OpenOptions {
  /** Runs before the page loads: a fake clock, a window size, stored values. */
  prepare?: (page: Page) => Promise<void>;
}

export async function openPage(
  context: BrowserContext,
  url: string,
  answers: Record<string, Answer> = {},
  options: OpenOptions = {},
): Promise<LoadedPage> {
  const page = await context.newPage();
  const origin = new URL(url).origin;
  const outside: string[] = [];
  const consoleErrors: string[] = [];
  await page.route("**/*", (route) => {
    const target = route.request().url();
    if (new URL(target).origin === origin) return route.continue();
    outside.push(target);
    return route.abort();
  });
  page.on("console", (message) => {
    if (message.type() === "error") consoleErrors.push(message.text());
  });
  page.on("pageerror", (error) => consoleErrors.push(error.message));
  await page.addInitScript(installFakeBridge, answers);
  await options.prepare?.(page);
  await page.goto(url, { waitUntil: "load" });
  const test = () => page.evaluate(() => (window as unknown as { __BRENVO_TEST__: TestHooks }).__BRENVO_TEST__);
  return {
    page,
    outside,
    consoleErrors,
    calls: async () => (await test()).calls,
    violations: async () => (await test()).violations,
    deliver: (event, payload) =>
      page.evaluate(
        ([name, json]) =>
          (window as unknown as { __BRENVO__: { deliver(e: string, p: string): void } }).__BRENVO__.deliver(name, json),
        [event, JSON.stringify(payload)] as const,
      ),
    release: (command, answer) =>
      page.evaluate(
        ([name, given]) => (window as unknown as { __BRENVO_TEST__: TestHooks }).__BRENVO_TEST__.release(name, given),
        [command, answer] as const,
      ),
    setAnswer: (command, answer) =>
      page.evaluate(
        ([name, given]) => (window as unknown as { __BRENVO_TEST__: TestHooks }).__BRENVO_TEST__.setAnswer(name, given),
        [command, answer] as const,
      ),
  };
}
