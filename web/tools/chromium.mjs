// Finds and starts Debian's chromium for the page's tools and browser tests.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";

/** BRENVO_CHROMIUM when set, else chromium on PATH. */
export function chromiumPath() {
  const fromEnv = process.env.BRENVO_CHROMIUM;
  if (fromEnv) return fromEnv;
  try {
    return execFileSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).trim();
  } catch {
    throw new Error("chromium not found: install it (tools/setup.sh) or set BRENVO_CHROMIUM");
  }
}

// Quiet and offline: no updates, no sync, no background traffic, no GPU on a headless box.
const flags = [
  "--disable-gpu",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--no-first-run",
  "--disable-quic",
];

/**
 * A fresh browser with its own profile folder; `close()` ends it and removes the folder.
 * @returns {Promise<{ context: import("playwright-core").BrowserContext, close: () => Promise<void> }>}
 */
export async function startChromium() {
  const profile = mkdtempSync(join(tmpdir(), "brenvo-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath(),
    headless: true,
    args: flags,
    viewport: { width: 1100, height: 700 },
  });
  return {
    context,
    close: async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}
