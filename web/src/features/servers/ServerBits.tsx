// Pieces of a server row that several screens draw the same way.
import type { ReactNode } from "react";
import type { ServerItem } from "../../bridge";
import { t } from "../../dictionary/dictionary";
import { Icon } from "../../theme/Icon";
import { Logo } from "../../theme/Logo";
import { isFull, pingShown, playersText } from "./servers";

/** The lock for a server with a password, the play sign otherwise. */
export function PlayIcon({ server }: { server: Pick<ServerItem, "password"> }) {
  return <Icon name={server.password ? "lock" : "play"} />;
}

/** A row's play button: the lock or the play sign, and a tooltip for a password server. */
export function PlayButton({ server, disabled, onPlay }: { server: ServerItem; disabled: boolean; onPlay: (server: ServerItem) => void }) {
  return (
    <button
      type="button"
      className="btn btn-sm btn-primary"
      title={server.password ? t.servers.withPassword : undefined}
      disabled={disabled}
      onClick={() => onPlay(server)}
    >
      <PlayIcon server={server} />
      {t.servers.play}
    </button>
  );
}

/**
 * The community's own servers carry the product mark before their names; `starred` (a row with
 * paid highlighting) puts a star before everything.
 */
export function ServerName({ server, starred = false }: { server: Pick<ServerItem, "hostname" | "brenvo">; starred?: boolean }) {
  return (
    <span className="server-name">
      {starred && <span className="server-star">★</span>}
      {server.brenvo === true && <Logo size={15} title={t.servers.brenvoMark} />}
      <span className="ellipsis">{server.hostname}</span>
    </span>
  );
}

export function PlayersCell({ server }: { server: Pick<ServerItem, "players" | "max"> }) {
  return (
    <td className="num">
      {playersText(server)}
      {isFull(server) && <div className="server-full">{t.servers.full}</div>}
    </td>
  );
}

export function PingCell({ ms, offline }: { ms: number | null | undefined; offline: boolean }) {
  const shown = pingShown(ms, offline);
  return (
    <td className={`num ${shown.className}`} title={!offline && ms === null ? t.servers.noPing : undefined}>
      {shown.text}
    </td>
  );
}

/** The row's buttons, at the end of the row; on a narrow window they wrap instead of widening it. */
export function ActionsCell({ children }: { children: ReactNode }) {
  return (
    <td className="row-actions">
      <div className="row-actions-inner">{children}</div>
    </td>
  );
}

/** The favourite star: gold and "★" for a favourite, "☆" otherwise; `name` ends its label. */
export function StarButton({ on, onToggle, name }: { on: boolean; onToggle: () => void; name?: string }) {
  const title = on ? t.fav.remove : t.fav.add;
  return (
    <button
      type="button"
      className={on ? "star-btn star-on" : "star-btn"}
      title={title}
      aria-label={name === undefined ? title : `${title} — ${name}`}
      onClick={onToggle}
    >
      {on ? "★" : "☆"}
    </button>
  );
}

/** The favourite star at the start of a row. */
export function StarCell({ on, onToggle }: { on: boolean; onToggle: () => void }) {
  return (
    <td className="star-cell">
      <StarButton on={on} onToggle={onToggle} />
    </td>
  );
}
