/*
 * The page against the back end's side of their contract, which the back end's own contract
 * test (tests/contract) writes into the folder BRENVO_CONTRACT_DIR names; CTest runs that test
 * first and passes the folder. Run alone (npm test), without the folder, these are skipped.
 */
import { readFileSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { classifyBuildErrorKind, type BuildErrorKind } from "../src/bridge/errors";
import { COMMANDS, EVENTS } from "../src/bridge/names";

const folder = process.env.BRENVO_CONTRACT_DIR;

function written<T>(name: string): T {
  return JSON.parse(readFileSync(path.join(folder ?? "", name), "utf8")) as T;
}

interface Names {
  commands: string[];
  unregistered_commands: string[];
  events: string[];
  unsent_events: string[];
}

interface BuildError {
  kind: BuildErrorKind;
  case: string;
  text: string;
}

describe.skipIf(folder === undefined)("the back end's side of the contract", () => {
  it("serves every command the bridge calls, or lists it as not served yet, and no other", () => {
    const names = written<Names>("names.json");
    expect([...names.commands, ...names.unregistered_commands].sort()).toEqual([...COMMANDS].sort());
  });

  it("sends every event the bridge listens to, or lists it as not sent yet, and no other", () => {
    const names = written<Names>("names.json");
    expect([...names.events, ...names.unsent_events].sort()).toEqual([...EVENTS].sort());
  });

  it("words each build failure so that the page reads it as its kind", () => {
    const failures = written<BuildError[]>("build_errors.json");
    expect(failures.length).toBeGreaterThan(0);
    for (const failure of failures) {
      expect({ case: failure.case, text: failure.text, kind: classifyBuildErrorKind(failure.text) }).toEqual({
        case: failure.case,
        text: failure.text,
        kind: failure.kind,
      });
    }
  });
});
