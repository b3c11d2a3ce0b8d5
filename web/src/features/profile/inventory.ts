/*
 * The inventory's rules: which filter an item falls under and how it is labelled. Records come
 * from the service as they are; an entry without its catalogue item is left out.
 */
import { t } from "../../dictionary/dictionary";
import type { Item, OwnedItem, Rarity } from "../../records/types";
import { wordFor } from "./format";

export const categories = ["all", "weapon", "knife", "player", "music_kit"] as const;
export type Category = (typeof categories)[number];

const MUSIC_KIT = "музыкальный набор";

export function categoryOf(item: Pick<Item, "kind" | "weapon">): Exclude<Category, "all"> {
  if (item.kind === "player" || item.kind === "music_kit") return item.kind;
  return item.weapon === "knife" ? "knife" : "weapon";
}

export function isRarity(rarity: unknown): rarity is Rarity {
  return typeof rarity === "string" && Object.hasOwn(t.profile.rarity, rarity);
}

/** "{rarity} · {kind}": the rarity's word (others as they come) and what the item is. */
export function itemLabel(item: Pick<Item, "kind" | "weapon" | "team" | "rarity">): string {
  const rarity = wordFor(t.profile.rarity, item.rarity);
  let kind: string;
  if (item.kind === "music_kit") kind = MUSIC_KIT;
  else if (item.kind === "player") kind = t.profile.team[item.team === "ct" ? "ct" : "t"];
  else if (item.weapon === "knife") kind = t.profile.weapons.knife.toLowerCase();
  else kind = wordFor(t.profile.weapons, item.weapon);
  return `${rarity} · ${kind}`;
}

/** The owned items of an `inventory` answer that carry their catalogue item. */
export function ownedItems(answer: unknown): OwnedItem[] {
  const items = (answer as { items?: unknown } | null)?.items;
  if (!Array.isArray(items)) return [];
  return items.filter(
    (entry): entry is OwnedItem =>
      typeof entry === "object" && entry !== null && typeof entry.item === "object" && entry.item !== null,
  );
}
