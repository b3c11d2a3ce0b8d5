import { useState } from "react";
import { describePlayError } from "../bridge";
import { t } from "../dictionary/dictionary";
import { PasswordPrompt } from "../features/servers/PasswordPrompt";
import { playersText, serverAddress } from "../features/servers/servers";
import { useAppState } from "../state";
import { Dialog } from "../theme/Dialog";

/** Asks whether to join the server of a connect link. */
export function ConnectDialog({ serverId, onClose }: { serverId: string; onClose: () => void }) {
  const { listing, canConnect, starting, game, connectServer } = useAppState((s) => ({
    listing: s.listing,
    canConnect: s.launch.canConnect,
    starting: s.launch.starting,
    game: s.game,
    connectServer: s.connectServer,
  }));
  const [prompting, setPrompting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const server = listing.items?.find((item) => item.id === serverId) ?? null;
  const loading = listing.items === null && listing.error === null && !game;

  const join = async (password: string | null) => {
    try {
      if (password === null || server === null) await connectServer(serverId);
      else await connectServer(serverId, password, serverAddress(server));
      onClose();
    } catch (failure) {
      setError(describePlayError(failure));
      setPrompting(false);
    }
  };

  if (prompting && server !== null && !listing.offline)
    return <PasswordPrompt hostname={server.hostname} onCancel={onClose} onSubmit={(password) => void join(password)} />;

  let missing: string = t.connect.notFound;
  if (listing.offline) missing = t.servers.offline;
  else if (listing.error !== null) missing = t.servers.error;
  else if (loading) missing = t.servers.loading;
  const blocked = server !== null && !canConnect && !starting;

  return (
    <Dialog title={t.connect.title} onCancel={onClose}>
      {server !== null ? (
        <div>
          <p className="dialog-server wrap-anywhere">{server.hostname}</p>
          <p className="small muted">
            <span className="selectable">{serverAddress(server)}</span> · {server.map} · {playersText(server)}
          </p>
        </div>
      ) : (
        <p className="text-2">{missing}</p>
      )}
      {blocked && (
        <div className="notice notice-warn">{listing.offline ? t.launch.resumeHint : t.launch.unavailable}</div>
      )}
      {error !== null && (
        <div className="notice notice-error" role="alert">
          {error}
        </div>
      )}
      <div className="dialog-actions">
        <button type="button" className="btn" onClick={onClose}>
          {t.play.cancel}
        </button>
        <button
          type="button"
          className="btn btn-primary"
          autoFocus
          disabled={!canConnect}
          onClick={() => {
            setError(null);
            if (server?.password) {
              if (!listing.offline) setPrompting(true);
            } else void join(null);
          }}
        >
          {server?.password ? "🔒 " : "▶ "}
          {t.servers.play}
        </button>
      </div>
    </Dialog>
  );
}
