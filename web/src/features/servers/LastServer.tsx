import type { ServerItem } from "../../bridge";
import { t } from "../../dictionary/dictionary";
import type { Listing, Visit } from "../../state";
import { PlayIcon } from "./ServerBits";
import { isFull, playersText } from "./servers";

/** The newest visit: a panel to go back to it while it is listed, else a muted line. */
export function LastServer({
  visit,
  server,
  listing,
  ms,
  chooser,
}: {
  visit: Visit;
  server: ServerItem | undefined;
  listing: Listing;
  ms: number | null | undefined;
  chooser: { connecting: boolean; canConnect: boolean; chooseServer: (server: ServerItem) => void };
}) {
  if (server === undefined) {
    if (listing.items === null || listing.offline || listing.error !== null) return null;
    return <p className="last-server-gone small muted">{[t.servers.lastServer, visit.hostname, t.servers.unknown].join(" · ")}</p>;
  }
  const parts = [server.map, playersText(server)];
  if (isFull(server)) parts.push(t.servers.full);
  if (!listing.offline && ms !== undefined) parts.push(ms === null ? t.servers.noPing : `${ms} мс`);
  let hint: string | undefined;
  if (listing.offline) hint = t.launch.resumeHint;
  else if (!chooser.canConnect) hint = t.launch.unavailable;
  return (
    <section className="card last-server" aria-label={t.servers.lastServer}>
      <div className="last-server-text">
        <p className="hero-label">{visit.kind === "steam" ? t.servers.resumeSteam : t.servers.lastServer}</p>
        <p className="last-server-name ellipsis">{server.hostname}</p>
        <p className="small text-2">{parts.join(" · ")}</p>
      </div>
      <button
        type="button"
        className="btn btn-primary"
        title={hint}
        disabled={chooser.connecting}
        onClick={() => chooser.chooseServer(server)}
      >
        <PlayIcon server={server} />
        {t.servers.resume}
      </button>
    </section>
  );
}
