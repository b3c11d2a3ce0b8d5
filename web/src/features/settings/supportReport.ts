/*
 * The report a player hands to support: what is installed and how it went, with nothing that
 * names the player or the machine. Times and free space are given as ranges only.
 */
import { classifyBuildErrorKind, type AppInfo, type BuildStatus, type ServicesCheck } from "../../bridge";

const VERSION = /^\d{1,5}\.\d{1,5}\.\d{1,5}$/;
const SERVICE_STATES: readonly unknown[] = ["ok", "missing", "error", "offline"];
const GIB = 2 ** 30;

export interface ReportSources {
  /** The launcher's answer to `app_info`, or null when it failed. */
  info: Pick<AppInfo, "version" | "startup"> | null;
  status: BuildStatus | null;
  /** The build state's own error (a failed job or check started from the page). */
  buildError: string | null;
  /** The last services check, or null before the first. */
  services: ServicesCheck | null;
}

function version(text: unknown): string | null {
  return typeof text === "string" && VERSION.test(text) ? text : null;
}

/** A duration in milliseconds as a range of seconds. */
function secondsRange(ms: unknown): string | null {
  if (!Number.isSafeInteger(ms) || (ms as number) < 0) return null;
  const value = ms as number;
  if (value < 1000) return "<1";
  if (value < 3000) return "1–3";
  if (value < 10000) return "3–10";
  return "10+";
}

function gibRange(bytes: unknown): string | null {
  if (typeof bytes !== "number" || !Number.isFinite(bytes) || bytes < 0) return null;
  const gib = bytes / GIB;
  if (gib < 1) return "<1";
  if (gib < 5) return "1–5";
  if (gib < 10) return "5–10";
  return "10+";
}

function serviceState(state: unknown): string | null {
  return SERVICE_STATES.includes(state) ? (state as string) : null;
}

/** The report as JSON text with two-space indentation, its keys in a fixed order. */
export function supportReport({ info, status, buildError, services }: ReportSources): string {
  const installed = status?.installed ?? null;
  const channel = installed?.channel;
  const error = buildError ?? status?.error ?? null;
  const report: Record<string, unknown> = { launcher: version(info?.version) };
  if (info?.startup) {
    report.setupSeconds = secondsRange(info.startup.setup_ms);
    report.interfaceSeconds = secondsRange(info.startup.interface_ms);
  }
  Object.assign(report, {
    installed: installed !== null,
    client: version(installed?.version),
    channel: channel === "stable" || channel === "beta" ? channel : null,
    update: version(status?.available?.version),
    running: status?.running === true,
    busy: status !== null && status.job !== null,
  });
  if (services !== null) {
    report.api = serviceState(services.api);
    report.cdn = serviceState(services.cdn);
    report.freeGiB = gibRange(services.free_bytes);
  }
  report.error = error === null ? null : classifyBuildErrorKind(error);
  return JSON.stringify(report, null, 2);
}
