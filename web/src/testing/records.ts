import type { ServerItem } from "../bridge";

/** A listed server for unit tests: an empty CSDM server on de_dust2 unless told otherwise. */
export function serverItem(id: string, fields: Partial<ServerItem> = {}): ServerItem {
  return {
    id,
    ip: "10.0.0.1",
    port: 27015,
    hostname: id,
    mode: "csdm",
    map: "de_dust2",
    players: 0,
    max: 32,
    country: "RU",
    password: false,
    promotion: null,
    ...fields,
  };
}
