import { useCallback, useMemo, useState } from "react";
import { onServerConnected, type ServerItem } from "../bridge";
import { historyKey, readHistory, storeVisit, type StoredHistory, type VisitKind } from "./history";
import type { History } from "./types";
import { useSubscription } from "./useSubscription";

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

const empty: StoredHistory = { visits: [], unreadable: false };

/**
 * The visit history of the current account (or of guests) on this device. Nothing is read or
 * recorded while the account is pending. Storage failures never fail a screen: they show as
 * `error`.
 */
export function useHistory(accountId: string | null | undefined, items: ServerItem[] | null): History {
  const key = historyKey(accountId);
  // Raised after each successful write, so the list is read again.
  const [revision, setRevision] = useState(0);
  const [failingKey, setFailingKey] = useState<string | null>(null);

  const stored = useMemo(() => {
    if (key === undefined) return empty;
    const store = storage();
    return store === null ? { visits: [], unreadable: true } : readHistory(store, key);
    // The revision is in the list although unused: raising it reads the list again.
  }, [key, revision]);

  const written = useCallback((ok: boolean) => {
    if (key === undefined) return;
    setFailingKey(ok ? null : key);
    if (ok) setRevision((count) => count + 1);
  }, [key]);

  const record = useCallback(
    (serverId: string, kind: VisitKind) => {
      const server = items?.find((entry) => entry.id === serverId);
      if (key === undefined || server === undefined) return;
      try {
        const store = storage();
        if (store === null) throw new Error("нет локального хранилища");
        storeVisit(store, key, { id: serverId, hostname: server.hostname, kind, at: Date.now() });
        written(true);
      } catch {
        written(false);
      }
    },
    [key, items, written],
  );

  const clear = useCallback(() => {
    if (key === undefined) return;
    try {
      const store = storage();
      if (store === null) throw new Error("нет локального хранилища");
      store.removeItem(key);
      written(true);
    } catch {
      written(false);
    }
  }, [key, written]);

  useSubscription(onServerConnected, (serverId) => record(serverId, "connected"));

  const error = stored.unreadable || (key !== undefined && failingKey === key);
  return useMemo(
    () => ({ visits: stored.visits, ready: key !== undefined, error, clear, record }),
    [stored, key, error, clear, record],
  );
}
