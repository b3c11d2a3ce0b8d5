import { useCallback, useRef, useState, type ReactNode } from "react";
import { describePlayError, isBuildModified, type ServerItem } from "../../bridge";
import { t } from "../../dictionary/dictionary";
import { useAppState } from "../../state";
import { PasswordPrompt } from "./PasswordPrompt";
import { serverAddress } from "./servers";

export interface ServerChooser {
  /** True while a join from here runs or no game can take a server: play buttons are disabled. */
  connecting: boolean;
  chooseServer: (server: ServerItem) => void;
  /** The password prompt, while one is open. */
  dialog: ReactNode;
  playError: string | null;
}

/** Joining a server from a row: the password prompt, the stale-row check and the play error. */
export function useServerChooser(): ServerChooser {
  const { items, offline, canConnect, connectServer } = useAppState((s) => ({
    items: s.listing.items,
    offline: s.listing.offline,
    canConnect: s.launch.canConnect,
    connectServer: s.connectServer,
  }));
  const [prompted, setPrompted] = useState<ServerItem | null>(null);
  const [playError, setPlayError] = useState<string | null>(null);
  const [joining, setJoining] = useState(false);
  const joiningRef = useRef(false);

  const join = useCallback(
    async (server: ServerItem, password: string | null) => {
      setPrompted(null);
      if (joiningRef.current || !canConnect) return;
      // The row may have been drawn from an older listing.
      const listed = items?.find((entry) => entry.id === server.id);
      if (
        listed === undefined ||
        listed.ip !== server.ip ||
        listed.port !== server.port ||
        listed.password !== server.password
      ) {
        setPlayError(t.servers.changed);
        return;
      }
      setPlayError(null);
      joiningRef.current = true;
      setJoining(true);
      try {
        await connectServer(server.id, password, serverAddress(server));
      } catch (failure) {
        // Modified build files mark the build damaged; the launch button says the rest.
        if (!isBuildModified(failure)) setPlayError(describePlayError(failure));
      } finally {
        joiningRef.current = false;
        setJoining(false);
      }
    },
    [canConnect, items, connectServer],
  );

  const chooseServer = useCallback(
    (server: ServerItem) => {
      if (server.password) setPrompted(server);
      else void join(server, null);
    },
    [join],
  );

  const dialog =
    prompted !== null && !offline ? (
      <PasswordPrompt
        hostname={prompted.hostname}
        onCancel={() => setPrompted(null)}
        onSubmit={(password) => void join(prompted, password)}
      />
    ) : null;

  return { connecting: joining || !canConnect, chooseServer, dialog, playError };
}
