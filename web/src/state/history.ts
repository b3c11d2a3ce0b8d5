/*
 * The last servers this device joined, kept in local storage per account (and one list for
 * guests). The stored text is outside input: it is read field by field, and whatever is damaged
 * is skipped rather than trusted.
 */
import { localStore, onServerConnected } from "../bridge";
import { listen } from "./latest";
import { stopAll, type AppStore, type Part } from "./part";

export type VisitKind = "connected" | "steam";

export interface Visit {
  id: string;
  hostname: string;
  kind: VisitKind;
  /** Milliseconds since 1970. */
  at: number;
}

export const HISTORY_PREFIX = "brenvo.history.v1.";
export const HISTORY_LIMIT = 10;
// The latest instant a JavaScript date can hold.
const LATEST_TIME = 8640000000000000;

/**
 * The storage key of an account's history: none while the account is still pending
 * (undefined), the guests' list for null.
 */
export function historyKey(accountId: string | null | undefined): string | undefined {
  if (accountId === undefined) return undefined;
  return accountId === null ? `${HISTORY_PREFIX}guest` : `${HISTORY_PREFIX}account.${accountId}`;
}

export interface StoredHistory {
  visits: Visit[];
  /** The stored value could not be read or is not a list. */
  unreadable: boolean;
}

function visitOf(entry: unknown, seen: Set<string>): Visit | null {
  if (typeof entry !== "object" || entry === null || Array.isArray(entry)) return null;
  const { id, hostname, kind, at } = entry as Record<string, unknown>;
  if (typeof id !== "string" || id === "" || seen.has(id)) return null;
  if (typeof hostname !== "string") return null;
  if (typeof at !== "number" || !Number.isSafeInteger(at) || at <= 0 || at > LATEST_TIME) return null;
  if (kind !== "connected" && kind !== "steam") return null;
  return { id, hostname, kind, at };
}

/** Reads a stored history; a missing value is an empty one. */
export function readHistory(storage: Storage, key: string): StoredHistory {
  let value: unknown;
  try {
    const text = storage.getItem(key);
    if (text === null) return { visits: [], unreadable: false };
    value = JSON.parse(text);
  } catch {
    return { visits: [], unreadable: true };
  }
  if (!Array.isArray(value)) return { visits: [], unreadable: true };
  const visits: Visit[] = [];
  const seen = new Set<string>();
  for (const entry of value) {
    const visit = visitOf(entry, seen);
    if (visit === null) continue;
    seen.add(visit.id);
    visits.push(visit);
    if (visits.length === HISTORY_LIMIT) break;
  }
  return { visits, unreadable: false };
}

/** Puts a visit in front, dropping the older one of the same server; throws when storing fails. */
export function storeVisit(storage: Storage, key: string, visit: Visit): void {
  const older = readHistory(storage, key).visits.filter((entry) => entry.id !== visit.id);
  storage.setItem(key, JSON.stringify([visit, ...older].slice(0, HISTORY_LIMIT)));
}

/**
 * The visit history of the current account (or of guests) on this device. Nothing is read or
 * recorded while the account is pending. Storage failures never fail a screen: they show as
 * `error` until the next successful write.
 */
export function historyPart(store: AppStore): Part<"history"> {
  let failingKey: string | null = null;
  const currentKey = () => historyKey(store.get().accountId);

  const readNow = () => {
    const key = currentKey();
    let stored: StoredHistory = { visits: [], unreadable: false };
    if (key !== undefined) {
      const local = localStore();
      stored = local === null ? { visits: [], unreadable: true } : readHistory(local, key);
    }
    const error = stored.unreadable || (key !== undefined && failingKey === key);
    store.update((state) => ({
      ...state,
      history: { ...state.history, visits: stored.visits, ready: key !== undefined, error },
    }));
  };

  // Writes through `write`; a failure marks this key's history as failing.
  const change = (write: (storage: Storage, key: string) => void) => {
    const key = currentKey();
    if (key === undefined) return;
    try {
      const local = localStore();
      if (local === null) throw new Error("нет локального хранилища");
      write(local, key);
      failingKey = null;
    } catch {
      failingKey = key;
    }
    readNow();
  };

  const record = (serverId: string, kind: VisitKind) => {
    const server = store.get().listing.items?.find((entry) => entry.id === serverId);
    if (server === undefined) return;
    change((local, key) => storeVisit(local, key, { id: serverId, hostname: server.hostname, kind, at: Date.now() }));
  };

  const clear = () => change((local, key) => local.removeItem(key));

  return {
    state: { history: { visits: [], ready: false, error: false, clear, record } },
    start() {
      let key = currentKey();
      readNow();
      const stopReading = store.subscribe(() => {
        if (currentKey() === key) return;
        key = currentKey();
        readNow();
      });
      return stopAll(
        stopReading,
        listen(onServerConnected, (serverId) => record(serverId, "connected")),
      );
    },
  };
}
