/*
 * Readings of the back end's failures. The back end fails with a text; the page's own failures
 * are Error objects whose message stands for the text. Some texts are matched in part, so their
 * wording is part of the interface with the back end.
 */
import { t } from "../dictionary/dictionary";

/** The text of any failure: the back end's string, or the message of the page's own error. */
export function errorText(failure: unknown): string {
  if (typeof failure === "string") return failure;
  if (failure instanceof Error) return failure.message;
  if (failure === null || failure === undefined) return "";
  return String(failure);
}

// First test that holds gives the message.
const playErrorRules: ReadonlyArray<[(lower: string) => boolean, (original: string) => string]> = [
  [(e) => e === "game_unavailable", () => t.launch.unavailable],
  [(e) => e === "server_changed", () => t.servers.changed],
  [(e) => e.includes("сервера нет в списке"), () => t.play.serverMissing],
  [(e) => e.includes("не установлена"), () => t.play.installBuild],
  [(e) => e.includes("дождитесь"), () => t.play.waitBuild],
  [(e) => e.includes("уже запущена"), () => t.play.closeGame],
  [(e) => e.includes("открыть steam"), () => t.play.openSteam],
  [(e) => e.includes("пароль:"), (original) => original],
  [(e) => e.includes("файл") || e.includes("hl.exe"), () => t.play.checkBuild],
];

/** The message for a failed play or connect. */
export function describePlayError(failure: unknown): string {
  const text = errorText(failure);
  const lower = text.toLowerCase();
  for (const [test, message] of playErrorRules) if (test(lower)) return message(text);
  return t.play.retryLaunch;
}

/** True when the installed build's files differ from their stamps. */
export function isBuildModified(failure: unknown): boolean {
  return errorText(failure).includes("файлы сборки изменены");
}

export type BuildErrorKind = "launcherRequired" | "channelMissing" | "diskFull" | "network" | "corrupt" | "other";

// Matched against the lower-cased text, in this order. The operating-system codes are those of a
// full disk on this platform: ENOSPC (28) and EDQUOT (122), as "(os error N)" ends the
// launcher's system error texts. The transport texts cover the HTTP client's own wording of a
// failed connection, name lookup, time limit or answer cut off.
const buildErrorRules: ReadonlyArray<[RegExp, BuildErrorKind]> = [
  [/для этой версии сборки нужен лаунчер/, "launcherRequired"],
  [/channels\/[a-z]+\.json: http 404/, "channelMissing"],
  [/недостаточно места на диске|os error (?:28|122)\b/, "diskFull"],
  [/обрыв|http (408|429|5\d\d)\b/, "network"],
  [/подпис|sha256|хеш|manifest|манифест/, "corrupt"],
  [
    /error sending request|dns error|timed out|connect error|connection|сеть|network|resolve host|couldn't connect|failed to connect|timeout was reached|transfer closed/,
    "network",
  ],
];

export function classifyBuildErrorKind(failure: unknown): BuildErrorKind {
  const lower = errorText(failure).toLowerCase();
  for (const [pattern, kind] of buildErrorRules) if (pattern.test(lower)) return kind;
  return "other";
}

/** The label of an update channel: the two known ones in Russian, any other as it is. */
export function channelLabel(channel: string): string {
  if (channel === "stable") return t.build.channels.stable;
  if (channel === "beta") return t.build.channels.beta;
  return channel;
}

/** The kind of a failed build job or check, with its message (`channel` names the settings' channel). */
export function classifyBuildError(failure: unknown, channel: string): { kind: BuildErrorKind; message: string } {
  const kind = classifyBuildErrorKind(failure);
  const message = kind === "channelMissing" ? t.build.errors.channelMissing(channelLabel(channel)) : t.build.errors[kind];
  return { kind, message };
}
