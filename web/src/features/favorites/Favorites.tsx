import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import {
  addSteamFavorite,
  errorText,
  steamFavorites,
  type LocalFavorite,
  type ServerItem,
  type SteamFavorites,
} from "../../bridge";
import { t } from "../../dictionary/dictionary";
import { ListingNotice } from "../servers/ListingNotice";
import { ActionsCell, PingCell, PlayButton, PlayersCell, ServerName, StarCell } from "../servers/ServerBits";
import { serverAddress, unlistedText } from "../servers/servers";
import { usePings } from "../servers/usePings";
import { useServerChooser } from "../servers/useServerChooser";
import { useAppState, type FavoriteServer } from "../../state";

/** A favourite whose server left the listing is removed through its stored address. */
function storedServer(favorite: LocalFavorite): FavoriteServer {
  const colon = favorite.address.lastIndexOf(":");
  if (colon < 0) return { id: favorite.id, hostname: favorite.hostname, ip: favorite.address, port: 0 };
  return {
    id: favorite.id,
    hostname: favorite.hostname,
    ip: favorite.address.slice(0, colon),
    port: Number(favorite.address.slice(colon + 1)),
  };
}

/** What Steam knows of the favourites, asked on opening, on every change and on focus. */
function useSteamFavorites(favorites: LocalFavorite[]) {
  const [state, setState] = useState<SteamFavorites | null>(null);
  const asked = useRef(0);
  const refresh = useCallback(() => {
    const mine = ++asked.current;
    steamFavorites(favorites.map((favorite) => favorite.id)).then(
      (answer) => mine === asked.current && setState(answer),
      () => mine === asked.current && setState(null),
    );
  }, [favorites]);
  useEffect(() => {
    refresh();
    window.addEventListener("focus", refresh);
    return () => window.removeEventListener("focus", refresh);
  }, [refresh]);
  return { state, refresh };
}

interface SteamResult {
  ok: boolean;
  text: string;
}

/** The player's local favourites, with a way to put each one into Steam's favourites. */
export function Favorites() {
  const { favorites, listing, toggleFavorite } = useAppState((s) => ({
    favorites: s.favorites,
    listing: s.listing,
    toggleFavorite: s.toggleFavorite,
  }));
  const chooser = useServerChooser();
  const steam = useSteamFavorites(favorites);
  const [adding, setAdding] = useState<string | null>(null);
  const [result, setResult] = useState<SteamResult | null>(null);

  const rows = useMemo(
    () =>
      favorites.map((favorite) => ({
        favorite,
        server: listing.items?.find((item) => item.id === favorite.id),
      })),
    [favorites, listing.items],
  );
  const listed = useMemo(
    () => rows.flatMap((row) => (row.server === undefined ? [] : [row.server])),
    [rows],
  );
  const pings = usePings(listed, listing.updatedAt);

  if (favorites.length === 0)
    return (
      <div className="screen">
        <h1 className="page-title">{t.favorites.title}</h1>
        <p className="screen-empty text-2">{t.favorites.empty}</p>
      </div>
    );

  const steamAccount = steam.state?.account ?? null;
  const addToSteam = async (id: string) => {
    setResult(null);
    setAdding(id);
    try {
      const added = await addSteamFavorite(id);
      const text = added.method === "file" ? t.favorites.addedFile(added.account) : t.favorites.addedApi(added.account);
      setResult({ ok: true, text });
    } catch (failure) {
      setResult({ ok: false, text: t.favorites.failed(errorText(failure)) });
    } finally {
      setAdding(null);
      steam.refresh();
    }
  };
  const play = (server: ServerItem) => {
    setResult(null);
    chooser.chooseServer(server);
  };

  return (
    <div className="screen">
      <header className="screen-header">
        <h1 className="page-title">{t.favorites.title}</h1>
        {steamAccount !== null && <span className="screen-header-note muted">{t.favorites.account(steamAccount.name)}</span>}
      </header>
      <ListingNotice listing={listing} />
      {chooser.playError !== null && (
        <div className="notice notice-error" role="alert">
          {chooser.playError}
        </div>
      )}
      <p className="screen-hint muted">{t.favorites.hint}</p>
      {steam.state !== null && steamAccount === null && <div className="notice notice-warn">{t.favorites.noAccount}</div>}
      {steamAccount !== null && steam.state?.steam_running === false && <div className="notice">{t.favorites.steamOff}</div>}
      {result !== null && (
        <div className={result.ok ? "notice notice-good" : "notice notice-error"} role={result.ok ? "status" : "alert"}>
          {result.text}
        </div>
      )}
      <div className="card table-scroll">
        <table className="table server-table">
          <thead>
            <tr>
              <th className="star-cell" />
              <th>{t.servers.columns.name}</th>
              <th>{t.servers.columns.map}</th>
              <th className="num">{t.servers.columns.players}</th>
              <th className="num">{t.servers.columns.ping}</th>
              <th />
            </tr>
          </thead>
          <tbody>
            {rows.map(({ favorite, server }) => {
              const remove = (
                <StarCell on onToggle={() => void toggleFavorite(server ?? storedServer(favorite))} />
              );
              if (server === undefined)
                return (
                  <tr key={favorite.id} className="server-row-unlisted">
                    {remove}
                    <td className="server-cell">
                      <span className="server-name">
                        <span className="ellipsis">{favorite.hostname || favorite.address}</span>
                      </span>
                      <div className="server-sub small muted selectable">{favorite.address}</div>
                    </td>
                    <td className="muted">{unlistedText(listing)}</td>
                    <td className="num muted">—</td>
                    <td className="num muted">—</td>
                    <td />
                  </tr>
                );
              const ms = pings.get(server.id);
              const inSteam = steam.state?.in_steam.includes(server.id) === true;
              return (
                <tr key={favorite.id}>
                  {remove}
                  <td className="server-cell">
                    <ServerName server={server} />
                    <div className="server-sub server-address small muted">
                      <span className="selectable">{serverAddress(server)}</span>
                      {!listing.offline && ms === null && ` · ${t.servers.noPing}`}
                    </div>
                  </td>
                  <td className="server-map ellipsis">{server.map}</td>
                  <PlayersCell server={server} />
                  <PingCell ms={ms} offline={listing.offline} />
                  <ActionsCell>
                    {inSteam ? (
                      <span className="pill pill-good">{t.favorites.inSteam}</span>
                    ) : (
                      <button
                        type="button"
                        className="btn btn-sm"
                        disabled={adding !== null || steamAccount === null}
                        onClick={() => void addToSteam(server.id)}
                      >
                        {adding === server.id ? t.favorites.adding : t.favorites.toSteam}
                      </button>
                    )}
                    <PlayButton server={server} disabled={chooser.connecting} onPlay={play} />
                  </ActionsCell>
                </tr>
              );
            })}
          </tbody>
        </table>
      </div>
      {chooser.dialog}
    </div>
  );
}
