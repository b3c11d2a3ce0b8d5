/*
 * Which way the game starts and what the launch button offers, worked out from the settings,
 * Steam's copy of the game, the build and the game flag.
 */
import type { BuildJob, GameChoice } from "../bridge";

export interface RouteInput {
  /** The settings' choice; "auto" while the settings are not loaded. */
  game: GameChoice;
  /** Steam's Counter-Strike 1.6 is installed. */
  steamInstalled: boolean;
  buildInstalled: boolean;
  job: BuildJob | null;
}

/** True when the game starts from the community build rather than through Steam. */
export function usesBuildRoute({ game, steamInstalled, buildInstalled, job }: RouteInput): boolean {
  if (game === "build") return true;
  return game !== "steam" && !steamInstalled && (buildInstalled || job !== null);
}

export interface LaunchInput extends RouteInput {
  progress: { downloaded: number; total: number } | null;
  running: boolean;
  /** The offered build update is mandatory. */
  mandatory: boolean;
  /** The build's files were last found modified. */
  damaged: boolean;
}

export type LaunchButton =
  | { kind: "running" }
  | { kind: "uninstalling" }
  | { kind: "installing"; percent: number | null }
  | { kind: "update" }
  | { kind: "repair" }
  | { kind: "launch" }
  | { kind: "install" };

export type LaunchKind = LaunchButton["kind"];

export function progressPercent(progress: { downloaded: number; total: number } | null): number | null {
  if (progress === null || !(progress.total > 0)) return null;
  return Math.min(100, Math.round((progress.downloaded / progress.total) * 100));
}

/** The first rule that holds decides. */
export function launchButtonState(input: LaunchInput): LaunchButton {
  if (input.running) return { kind: "running" };
  const build = usesBuildRoute(input);
  if (build && input.job === "uninstall") return { kind: "uninstalling" };
  if (build && input.job !== null) return { kind: "installing", percent: progressPercent(input.progress) };
  if (build && input.buildInstalled && input.mandatory) return { kind: "update" };
  if (build && input.buildInstalled && input.damaged) return { kind: "repair" };
  if (build ? input.buildInstalled : input.steamInstalled) return { kind: "launch" };
  return { kind: "install" };
}
