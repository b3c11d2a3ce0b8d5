/*
 * What the screens that show the directory, its preview and the player cards give them: how a
 * player's picture is drawn and how a link is made. A link names a path; the screen decides
 * what the path opens, since the page has no address-based routing.
 */
import type { ReactNode } from "react";
import { ProfileAvatar } from "../profile/Avatar";

/** Draws a player's picture at `size` pixels. */
export type PictureRenderer = (name: string, avatarUrl: string | null, size: number) => ReactNode;

/** Makes a link to `path` with the class `className` around `content`. */
export type LinkRenderer = (path: string, className: string, content: ReactNode) => ReactNode;

export const PROFILE_PATH = "/profile/";
export const PLAYERS_PATH = "/community/players";
export const CHAT_PATH = "/community/chat";
export const FRIENDS_PATH = "/friends";
export const SERVERS_PATH = "/servers";

export const profilePath = (accountId: string) => PROFILE_PATH + accountId;

export type PlayerLink =
  | { kind: "profile"; accountId: string }
  | { kind: "players" }
  | { kind: "chat" }
  | { kind: "friends" }
  | { kind: "other" };

/** What a path asks for; a path the screens do not know is "other" (the servers screen). */
export function readLink(path: string): PlayerLink {
  if (path.startsWith(PROFILE_PATH) && path.length > PROFILE_PATH.length)
    return { kind: "profile", accountId: path.slice(PROFILE_PATH.length) };
  if (path === PLAYERS_PATH) return { kind: "players" };
  if (path === CHAT_PATH) return { kind: "chat" };
  if (path === FRIENDS_PATH) return { kind: "friends" };
  return { kind: "other" };
}

/** The launcher's pictures: `ProfileAvatar`, sized by the style sheet rather than by `size`. */
export const launcherPicture: PictureRenderer = (name, avatarUrl) => <ProfileAvatar name={name} url={avatarUrl} />;

/** Links drawn as buttons that hand their path to `open`. */
export function linkButtons(open: (link: PlayerLink) => void): LinkRenderer {
  return (path, className, content) => (
    <button type="button" className={className} onClick={() => open(readLink(path))}>
      {content}
    </button>
  );
}
