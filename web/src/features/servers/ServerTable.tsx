import type { ServerItem } from "../../bridge";
import { t } from "../../dictionary/dictionary";
import { useAppState } from "../../state";
import { CountryFlag } from "./CountryFlag";
import { ActionsCell, PingCell, PlayButton, PlayersCell, ServerName, StarButton } from "./ServerBits";
import { modeName, serverAddress } from "./servers";

export interface ServerTableProps {
  rows: readonly ServerItem[];
  /** Ids of the rows on top by promotion. */
  promoted: ReadonlySet<string>;
  pings: ReadonlyMap<string, number | null>;
  connecting: boolean;
  onPlay: (server: ServerItem) => void;
}

function rowClass(server: ServerItem, promoted: boolean): string | undefined {
  if (server.promotion?.highlight === true) return "server-row-highlight";
  return promoted ? "server-row-promoted" : undefined;
}

/** The listed servers, one row each, with their pings, favourite stars and play buttons. */
export function ServerTable({ rows, promoted, pings, connecting, onPlay }: ServerTableProps) {
  const { offline, isFavorite, toggleFavorite } = useAppState((s) => ({
    offline: s.listing.offline,
    isFavorite: s.isFavorite,
    toggleFavorite: s.toggleFavorite,
  }));
  return (
    <div className="card table-scroll">
      <table className="table server-table servers-list">
        <thead>
          <tr>
            <th>{t.servers.columns.name}</th>
            <th className="server-mode">{t.servers.columns.mode}</th>
            <th>{t.servers.columns.map}</th>
            <th className="num">{t.servers.columns.players}</th>
            <th className="num">{t.servers.columns.ping}</th>
            <th className="server-country">{t.servers.columns.country}</th>
            <th />
          </tr>
        </thead>
        <tbody>
          {rows.map((server) => {
            const top = promoted.has(server.id);
            const highlighted = server.promotion?.highlight === true;
            const ms = pings.get(server.id);
            const mode = server.mode ? modeName(server.mode) : "—";
            let mark: string | null = null;
            if (top) mark = t.servers.ad;
            else if (highlighted) mark = t.servers.highlighted;
            return (
              <tr key={server.id} className={rowClass(server, top)}>
                <td className="server-cell">
                  <ServerName server={server} starred={highlighted} />
                  <div className="server-sub server-address small muted">
                    <span className="selectable">{serverAddress(server)}</span>
                    {!offline && ms === null && ` · ${t.servers.noPing}`}
                    {mark !== null && <span className="pill pill-accent server-mark">{mark}</span>}
                  </div>
                </td>
                <td className="server-mode ellipsis">{mode}</td>
                <td className="server-map">
                  <div className="ellipsis">{server.map}</div>
                  <div className="server-map-mode small muted ellipsis">{mode}</div>
                </td>
                <PlayersCell server={server} />
                <PingCell ms={ms} offline={offline} />
                <td className="server-country">
                  <CountryFlag code={server.country} />
                </td>
                <ActionsCell>
                  <StarButton
                    on={isFavorite(server.id)}
                    name={server.hostname}
                    onToggle={() => void toggleFavorite(server)}
                  />
                  <PlayButton server={server} disabled={connecting} onPlay={onPlay} />
                </ActionsCell>
              </tr>
            );
          })}
        </tbody>
      </table>
    </div>
  );
}
