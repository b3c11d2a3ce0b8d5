/*
 * What the launch button says and allows, from the launch state. Kept apart from the component
 * so the rules can be read (and tested) as a table.
 */
import type { BuildJob, BuildStatus } from "../../bridge";
import { t } from "../../dictionary/dictionary";
import type { LaunchButton } from "../../state";

export interface LaunchButtonInput {
  button: LaunchButton;
  /** The settings are loaded. */
  prefsLoaded: boolean;
  status: Pick<BuildStatus, "job" | "installed"> | null;
  /** The build state's error. */
  buildError: string | null;
  usesBuild: boolean;
  starting: boolean;
  online: boolean;
  /** The home screen is open. */
  home: boolean;
}

export interface LaunchButtonView {
  label: string;
  enabled: boolean;
  primary: boolean;
  icon: "play" | "download";
  /** The line above the button; none while waiting. */
  caption: string | null;
}

/** The job's own text; the install text for a status without a job. */
export function jobText(job: BuildJob | null | undefined): string {
  return t.build.jobs[job ?? "install"];
}

/** The route's name: the build with its version, or Steam. */
export function routeName(usesBuild: boolean, version: string | null | undefined): string {
  if (!usesBuild) return "Steam";
  return version ? `BRENVO ${version}` : "BRENVO";
}

const kindLabels = {
  launch: t.launch.launch,
  update: t.launch.update,
  repair: t.launch.repair,
  install: t.launch.install,
  running: t.launch.running,
} as const;

export function launchButtonView(input: LaunchButtonInput): LaunchButtonView {
  const { button, status, usesBuild, starting, online, home } = input;
  const { kind } = button;
  const waiting = (!input.prefsLoaded || status === null) && kind === "install" && input.buildError === null;

  let label: string;
  if (waiting) label = t.launch.waiting;
  else if (starting) label = t.launch.starting;
  else if (kind === "installing" || kind === "uninstalling") label = jobText(status?.job);
  else if (kind === "launch" && usesBuild && !online) label = t.launch.offline;
  else if (kind === "launch" && home) label = t.home.menu;
  else label = kindLabels[kind];

  const busy = kind === "installing" || kind === "uninstalling" || kind === "running";
  const needsNetwork = kind === "update" || kind === "repair";
  const enabled = !waiting && !starting && !busy && (online || !needsNetwork);

  let caption: string | null = null;
  if (!waiting) {
    const route = routeName(usesBuild, status?.installed?.version);
    if (kind === "install") caption = t.launch.missing;
    else if (kind === "launch") caption = `${route} · ${t.launch.ready}`;
    else caption = route;
  }

  return {
    label,
    enabled,
    primary: enabled && !(kind === "launch" && home),
    icon: kind === "launch" || kind === "running" ? "play" : "download",
    caption,
  };
}

/** Bytes as megabytes with one decimal. */
export function megabytes(bytes: number): string {
  return (bytes / 1024 / 1024).toFixed(1);
}

/** "Скачано {} из {} МБ" for a progress with a total above 0, else nothing. */
export function buildProgressText(progress: BuildStatus["progress"]): string | null {
  if (progress === null || !(progress.total > 0)) return null;
  return t.build.progress(megabytes(progress.downloaded), megabytes(progress.total));
}
