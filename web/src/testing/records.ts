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

/** A UUID-form id for tests: a kind digit (1 posts, 2 comments, 3 accounts, …) and a number. */
export const testId = (kind: number, n: number) => `${kind}0000000-0000-4000-8000-${String(n).padStart(12, "0")}`;

/** A community post as the service sends it; `fields` may also be damaged values. */
export function communityPost(n: number, fields: Record<string, unknown> = {}) {
  return {
    id: testId(1, n),
    author_id: testId(3, n),
    display_name: `Игрок ${n}`,
    created_at: "2025-03-02T12:30:00Z",
    body: `Пост ${n}: катка на de_dust2 вышла что надо.`,
    has_image: false,
    mine: false,
    ...fields,
  };
}

/** A comment as the service sends it, answering nothing unless told. */
export function communityComment(n: number, fields: Record<string, unknown> = {}) {
  return {
    id: testId(2, n),
    author_id: testId(3, 50 + n),
    display_name: `Комментатор ${n}`,
    created_at: "2025-03-01T20:05:00Z",
    parent_id: null,
    body: `Комментарий ${n}`,
    mine: false,
    ...fields,
  };
}
