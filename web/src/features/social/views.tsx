/*
 * The social views that several places show, each loaded with its own module and style sheet
 * on first use: the messages view, a public chat room, the player directory with its preview,
 * and the player card. The directory and the preview come here as the launcher shows them,
 * with its pictures and with links that the showing place opens.
 */
import { lazy, Suspense, type ReactNode } from "react";
import type { Me } from "../../bridge";
import { Icon } from "../../theme/Icon";
import { directoryClient } from "../players/directoryClient";
import { launcherPicture, linkButtons, type PlayerLink } from "../players/links";
import { socialTexts } from "./texts";

export const Conversation = lazy(() => import("../messages/Conversation").then((module) => ({ default: module.Conversation })));
export const PublicChat = lazy(() => import("../chat/PublicChat").then((module) => ({ default: module.PublicChat })));
export const SocialProfile = lazy(() => import("../players/SocialProfile").then((module) => ({ default: module.SocialProfile })));
const Directory = lazy(() => import("../players/Directory").then((module) => ({ default: module.Directory })));
const PlayerPreview = lazy(() => import("../players/Directory").then((module) => ({ default: module.PlayerPreview })));

/** A lazy view, with "Загрузка…" in its place while its code loads. */
export function Loaded({ children }: { children: ReactNode }) {
  return <Suspense fallback={<p className="muted">{socialTexts.loading}</p>}>{children}</Suspense>;
}

/** The directory for the signed-in player; its links go to `open`. */
export function PlayersDirectory({ account, open }: { account: Me; open: (link: PlayerLink) => void }) {
  return (
    <Directory
      name={account.display_name}
      accountId={account.id}
      avatarUrl={account.avatar_url}
      client={directoryClient}
      picture={launcherPicture}
      link={linkButtons(open)}
      searchIcon={<Icon name="search" />}
    />
  );
}

/** The directory's preview; nothing stands in its place while its code loads. */
export function PlayersPreview({ open }: { open: (link: PlayerLink) => void }) {
  return (
    <Suspense fallback={null}>
      <PlayerPreview client={directoryClient} picture={launcherPicture} link={linkButtons(open)} />
    </Suspense>
  );
}
