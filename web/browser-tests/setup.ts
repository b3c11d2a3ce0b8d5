/*
 * Builds the page and the bridge fixture once for every browser test file, each into a folder
 * of its own, so the tests never see a stale dist/ and never change it.
 */
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { build } from "vite";
import type { TestProject } from "vitest/node";
import { webRoot } from "./harness";

declare module "vitest" {
  export interface ProvidedContext {
    pageDir: string;
    fixtureDir: string;
  }
}

// Vite takes NODE_ENV over the mode, and the test runner sets it to "test", which would
// build the component library's development variant: build what the launcher ships instead.
async function buildInto(root: string, prefix: string): Promise<string> {
  const outDir = mkdtempSync(join(tmpdir(), prefix));
  const testEnv = process.env.NODE_ENV;
  process.env.NODE_ENV = "production";
  try {
    await build({
      configFile: join(webRoot, "vite.config.ts"),
      root,
      mode: "production",
      logLevel: "error",
      build: { outDir, emptyOutDir: true },
    });
  } finally {
    process.env.NODE_ENV = testEnv;
  }
  return outDir;
}

export default async function setup(project: TestProject) {
  const pageDir = await buildInto(webRoot, "brenvo-page-");
  const fixtureDir = await buildInto(join(webRoot, "browser-tests", "fixture"), "brenvo-fixture-");
  project.provide("pageDir", pageDir);
  project.provide("fixtureDir", fixtureDir);
  return () => {
    for (const dir of [pageDir, fixtureDir]) rmSync(dir, { recursive: true, force: true });
  };
}
