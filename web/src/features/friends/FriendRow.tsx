import { useRef, type FocusEvent, type KeyboardEvent, type MouseEvent, type ReactNode } from "react";
import { numericDay } from "../../records/dates";
import type { RelationshipAction } from "../players/directoryClient";
import { ProfileAvatar } from "../profile/Avatar";
import { canJoin, isPlaying, type PlayerRow, type Presence } from "./friends";
import { friendTexts as f } from "./texts";

export interface RowActions {
  openCard: (row: PlayerRow) => void;
  write: (row: PlayerRow) => void;
  join: (row: PlayerRow) => void;
  change: (row: PlayerRow, action: RelationshipAction) => void;
}

/** The "•••" menu of a row: Escape closes it back onto its summary, and so does leaving it. */
function RowMenu({ name, children }: { name: string; children: ReactNode }) {
  const menu = useRef<HTMLDetailsElement>(null);
  const summary = useRef<HTMLElement>(null);
  const close = () => {
    if (menu.current !== null) menu.current.open = false;
  };
  const onKey = (event: KeyboardEvent) => {
    if (event.key !== "Escape" || !menu.current?.open) return;
    event.stopPropagation();
    close();
    summary.current?.focus();
  };
  const onBlur = (event: FocusEvent) => {
    if (!(event.relatedTarget instanceof Node) || !event.currentTarget.contains(event.relatedTarget)) close();
  };
  // A chosen action closes the menu.
  const onPick = (event: MouseEvent) => {
    if ((event.target as Element).closest(".friend-menu-items button") !== null) close();
  };
  return (
    <details ref={menu} className="friend-menu" onKeyDown={onKey} onBlur={onBlur} onClick={onPick}>
      <summary ref={summary} className="btn btn-sm friend-menu-toggle" aria-label={f.menuFor(name)}>
        {f.menu}
      </summary>
      <div className="friend-menu-items">{children}</div>
    </details>
  );
}

/** One player of a list with what can be done with them, by their relationship. */
export function FriendRow({ row, presence, busy, actions }: { row: PlayerRow; presence: Presence; busy: boolean; actions: RowActions }) {
  const button = (label: string, onClick: () => void, primary = false) => (
    <button key={label} type="button" className={primary ? "btn btn-sm btn-primary" : "btn btn-sm"} disabled={busy} onClick={onClick}>
      {label}
    </button>
  );
  const change = (label: string, action: RelationshipAction, primary = false) => button(label, () => actions.change(row, action), primary);
  const block = change(f.block, "block");

  let shown: ReactNode[];
  let menu: ReactNode[] = [block];
  switch (row.status) {
    case "friends":
      shown = [button(row.unread > 0 ? f.unreadMessages(row.unread) : f.write, () => actions.write(row))];
      if (canJoin(row, presence)) shown.unshift(button(f.join, () => actions.join(row), true));
      menu = [change(f.remove, "remove"), block];
      break;
    case "incoming":
      shown = [change(f.accept, "accept", true), change(f.decline, "decline")];
      break;
    case "outgoing":
      shown = [change(f.cancelRequest, "remove")];
      break;
    case "blocked":
      shown = [change(f.unblock, "unblock")];
      menu = [];
      break;
    default:
      shown = [change(f.request, "request")];
  }

  const playing = isPlaying(row, presence);
  return (
    <li className={playing ? "friend-row playing" : "friend-row"} data-status={row.status ?? "none"}>
      <ProfileAvatar name={row.display_name} url={row.avatar_url} />
      <div className="friend-text">
        {row.status === "blocked" ? (
          <span className="friend-name ellipsis">{row.display_name}</span>
        ) : (
          <button type="button" className="friend-name ellipsis" disabled={busy} onClick={() => actions.openCard(row)}>
            {row.display_name}
          </button>
        )}
        {playing && <span className="friend-playing small ellipsis">{f.playing + row.game_server}</span>}
        {row.last_played_at !== null && <span className="muted small">{f.playedTogether + numericDay(row.last_played_at)}</span>}
        {row.status === "incoming" && <span className="muted small">{f.incomingRequest}</span>}
        {row.status === "outgoing" && <span className="muted small">{f.outgoingRequest}</span>}
      </div>
      <div className="friend-actions">
        {shown}
        {menu.length > 0 && <RowMenu name={row.display_name}>{menu}</RowMenu>}
      </div>
    </li>
  );
}
