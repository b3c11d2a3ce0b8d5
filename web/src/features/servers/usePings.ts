import { useCallback, useEffect, useMemo, useState } from "react";
import { onPing, requestPings, type PingResult, type ServerItem } from "../../bridge";
import { useSubscription } from "../../state";
import { serverAddress } from "./servers";

/**
 * The pings of the given servers: server id → milliseconds or null (no answer); a server
 * without a result for its current address is absent. Results come from the "ping" event and
 * from one `request_pings` whenever the set of servers or the listing changes.
 */
export function usePings(servers: readonly ServerItem[], updatedAt: number | null): ReadonlyMap<string, number | null> {
  const [results, setResults] = useState<ReadonlyMap<string, PingResult>>(() => new Map());

  const merge = useCallback((entries: PingResult[]) => {
    if (!Array.isArray(entries) || entries.length === 0) return;
    setResults((previous) => {
      const next = new Map(previous);
      for (const entry of entries) next.set(entry.id, entry);
      return next;
    });
  }, []);
  useSubscription(onPing, merge);

  const idsKey = JSON.stringify(servers.map((server) => server.id).sort());
  useEffect(() => {
    const ids = JSON.parse(idsKey) as string[];
    if (ids.length === 0) return;
    requestPings(ids).then(merge, () => {});
  }, [idsKey, updatedAt, merge]);

  return useMemo(() => {
    const pings = new Map<string, number | null>();
    for (const server of servers) {
      const result = results.get(server.id);
      // A result for an address the server no longer has says nothing about it.
      if (result !== undefined && result.address === serverAddress(server)) pings.set(server.id, result.ms);
    }
    return pings;
  }, [servers, results]);
}
