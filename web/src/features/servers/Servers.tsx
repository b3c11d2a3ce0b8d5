import { useEffect, useMemo, useState } from "react";
import { localStore } from "../../bridge";
import { t } from "../../dictionary/dictionary";
import type { ScreenProps } from "../../shell/navigation";
import { useAppState } from "../../state";
import { LaunchArea } from "../launch/LaunchArea";
import { FilterBar } from "./FilterBar";
import { arrange, filterOptions, filterServers, readFilters, sortServers, writeFilters, type Filters } from "./filters";
import { LastServer } from "./LastServer";
import { ListingNotice } from "./ListingNotice";
import { ServerTable } from "./ServerTable";
import { SummaryTiles } from "./SummaryTiles";
import { usePings } from "./usePings";
import { useServerChooser } from "./useServerChooser";

const two = (value: number) => String(value).padStart(2, "0");

function clockTime(at: number): string {
  const date = new Date(at);
  return `${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())}`;
}

/** The community's servers with live pings, filters, sorting and the last visited server. */
export function Servers({ openOnboarding }: ScreenProps) {
  const { listing, newest, favorites, favoriteError, canConnect } = useAppState((s) => ({
    listing: s.listing,
    newest: s.history.visits[0],
    favorites: s.favorites.length,
    favoriteError: s.favoriteError,
    canConnect: s.launch.canConnect,
  }));
  const chooser = useServerChooser();
  // Read once when the screen opens; the search text is never stored.
  const [filters, setFilters] = useState<Filters>(() => ({ ...readFilters(localStore()), q: "" }));
  const { sort, mode, map, country, not_empty, not_full, no_password } = filters;
  useEffect(() => {
    writeFilters(localStore(), { sort, mode, map, country, not_empty, not_full, no_password });
  }, [sort, mode, map, country, not_empty, not_full, no_password]);

  const items = listing.items;
  const options = useMemo(() => filterOptions(items ?? []), [items]);
  const { rows, promoted, filtered } = useMemo(() => {
    const shown = filterServers(items ?? [], filters);
    return { ...arrange(sortServers(shown, filters.sort), filters), filtered: shown };
  }, [items, filters]);
  const last = newest === undefined ? undefined : items?.find((server) => server.id === newest.id);
  const pinged = useMemo(
    () => (last !== undefined && !filtered.includes(last) ? [last, ...filtered] : filtered),
    [last, filtered],
  );
  const pings = usePings(pinged, listing.updatedAt);

  const held = items !== null;
  const tiles = held && (items.length > 0 || (!listing.offline && listing.error === null));
  let list = null;
  if (items !== null && !(items.length === 0 && (listing.offline || listing.error !== null))) {
    if (items.length === 0) list = <p className="screen-empty text-2">{t.servers.empty}</p>;
    else if (rows.length === 0) list = <p className="screen-empty text-2">{t.servers.nothingFound}</p>;
    else
      list = (
        <ServerTable
          rows={rows}
          promoted={promoted}
          pings={pings}
          connecting={chooser.connecting}
          onPlay={chooser.chooseServer}
        />
      );
  }

  return (
    <div className="screen servers">
      <header className="screen-header">
        <h1 className="page-title">{t.servers.title}</h1>
        {held && (
          <span className="screen-header-note muted">
            {t.servers.count(filtered.length, items.length)}
            {listing.updatedAt !== null && ` · ${t.servers.updated(clockTime(listing.updatedAt))}`}
          </span>
        )}
      </header>
      <ListingNotice listing={listing} />
      <LaunchArea onInstall={openOnboarding} />
      {newest !== undefined && (
        <LastServer
          visit={newest}
          server={last}
          listing={listing}
          ms={last === undefined ? undefined : pings.get(last.id)}
          chooser={{ ...chooser, canConnect }}
        />
      )}
      {tiles && <SummaryTiles listing={listing} items={items} pinged={pinged} pings={pings} favorites={favorites} />}
      <FilterBar filters={filters} options={options} onChange={setFilters} />
      {favoriteError !== null && (
        <div className="notice notice-error" role="alert">
          {favoriteError}
        </div>
      )}
      {chooser.playError !== null && (
        <div className="notice notice-error" role="alert">
          {chooser.playError}
        </div>
      )}
      {list}
      {chooser.dialog}
    </div>
  );
}
