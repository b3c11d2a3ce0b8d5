import { useMemo, useState } from "react";
import { t } from "../../dictionary/dictionary";
import { ListingNotice } from "../servers/ListingNotice";
import { ActionsCell, PingCell, PlayIcon, PlayersCell, StarCell } from "../servers/ServerBits";
import { unlistedText } from "../servers/servers";
import { usePings } from "../servers/usePings";
import { useServerChooser } from "../servers/useServerChooser";
import { useAppState } from "../../state";

const visitTime = new Intl.DateTimeFormat("ru-RU", { dateStyle: "short", timeStyle: "short" });

/** The last servers joined on this device by the current profile. */
export function History() {
  const { history, listing, accountFailed, refreshAccount, favoriteError, isFavorite, toggleFavorite } = useAppState(
    (s) => ({
      history: s.history,
      listing: s.listing,
      accountFailed: s.accountFailed,
      refreshAccount: s.refreshAccount,
      favoriteError: s.favoriteError,
      isFavorite: s.isFavorite,
      toggleFavorite: s.toggleFavorite,
    }),
  );
  const chooser = useServerChooser();
  const [confirming, setConfirming] = useState(false);

  const rows = useMemo(
    () => history.visits.map((visit) => ({ visit, server: listing.items?.find((item) => item.id === visit.id) })),
    [history.visits, listing.items],
  );
  const listed = useMemo(() => rows.flatMap((row) => (row.server === undefined ? [] : [row.server])), [rows]);
  const pings = usePings(listed, listing.updatedAt);

  const canClear = history.ready && (history.visits.length > 0 || history.error) && !confirming;
  const alert = chooser.playError ?? favoriteError;

  return (
    <div className="screen">
      <header className="screen-header">
        <h1 className="page-title">{t.history.title}</h1>
        {canClear && (
          <button type="button" className="link-btn" onClick={() => setConfirming(true)}>
            {t.history.clear}
          </button>
        )}
      </header>
      {history.ready && confirming && (
        <div className="notice confirm-row" role="alertdialog" aria-label={t.history.question}>
          <span>{t.history.question}</span>
          <span className="confirm-actions">
            <button type="button" className="btn btn-sm" onClick={() => setConfirming(false)}>
              {t.play.cancel}
            </button>
            <button
              type="button"
              className="btn btn-sm btn-danger"
              onClick={() => {
                history.clear();
                setConfirming(false);
              }}
            >
              {t.history.confirm}
            </button>
          </span>
        </div>
      )}
      {history.error && (
        <div className="notice notice-error" role="alert">
          {t.history.error}
        </div>
      )}
      {!history.ready &&
        (accountFailed ? (
          <p className="screen-empty text-2">
            {t.history.unavailable}{" "}
            <button type="button" className="link-btn" onClick={refreshAccount}>
              {t.servers.retry}
            </button>
          </p>
        ) : (
          <p className="screen-empty muted">{t.history.loading}</p>
        ))}
      {history.ready && history.visits.length === 0 && !history.error && (
        <p className="screen-empty text-2">{t.history.empty}</p>
      )}
      {history.ready && history.visits.length > 0 && (
        <>
          <p className="screen-hint muted">{t.history.hint}</p>
          <ListingNotice listing={listing} />
          {alert !== null && (
            <div className="notice notice-error" role="alert">
              {alert}
            </div>
          )}
          <div className="card table-scroll">
            <table className="table server-table history-table">
              <thead>
                <tr>
                  <th className="star-cell" />
                  <th>{t.servers.columns.name}</th>
                  <th className="history-kind">{t.history.state}</th>
                  <th>{t.servers.columns.map}</th>
                  <th className="num">{t.servers.columns.players}</th>
                  <th className="num">{t.servers.columns.ping}</th>
                  <th />
                </tr>
              </thead>
              <tbody>
                {rows.map(({ visit, server }) => {
                  const favorite = server !== undefined && isFavorite(server.id);
                  const kindText = visit.kind === "steam" ? t.history.steam : t.history.connected;
                  return (
                    <tr key={visit.id} className={server === undefined ? "server-row-unlisted" : undefined}>
                      {server === undefined ? (
                        <td className="star-cell" />
                      ) : (
                        <StarCell on={favorite} onToggle={() => void toggleFavorite(server)} />
                      )}
                      <td className="server-cell history-name">
                        <span className="server-name">
                          <span className="ellipsis">{server?.hostname ?? visit.hostname}</span>
                        </span>
                        <div className="server-sub small muted">{visitTime.format(visit.at)}</div>
                        <div className="server-sub small muted history-kind-inline">{kindText}</div>
                      </td>
                      <td className="text-2 history-kind">{kindText}</td>
                      {server === undefined ? (
                        <td className="muted" colSpan={4}>
                          {unlistedText(listing)}
                        </td>
                      ) : (
                        <>
                          <td className="server-map ellipsis">{server.map}</td>
                          <PlayersCell server={server} />
                          <PingCell ms={pings.get(server.id)} offline={listing.offline} />
                          <ActionsCell>
                            <button
                              type="button"
                              className="btn btn-sm btn-primary"
                              disabled={chooser.connecting}
                              onClick={() => chooser.chooseServer(server)}
                            >
                              <PlayIcon server={server} />
                              {t.play.connect}
                            </button>
                          </ActionsCell>
                        </>
                      )}
                    </tr>
                  );
                })}
              </tbody>
            </table>
          </div>
        </>
      )}
      {chooser.dialog}
    </div>
  );
}
