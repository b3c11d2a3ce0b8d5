import type { ServerItem } from "../bridge";
import type { Item, OwnedItem } from "../records/types";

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

/** An owned copy of a catalogue item: a rare AWP skin, not worn and not on the market, unless told otherwise. */
export function ownedItem(id: string, item: Partial<Item> = {}, state: Partial<OwnedItem> = {}): OwnedItem {
  return {
    id,
    source: "drop",
    acquired_at: "2025-02-01T10:00:00Z",
    equipped: false,
    listed: false,
    ...state,
    item: {
      id: `${id}-item`,
      name: `Предмет ${id}`,
      kind: "weapon",
      weapon: "awp",
      team: null,
      rarity: "rare",
      collection: null,
      v_model: null,
      p_model: null,
      w_model: null,
      player_model: null,
      active: true,
      drops: true,
      price_kop: null,
      created_at: "2024-12-01T00:00:00Z",
      ...item,
    },
  };
}
