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
