import type { EquipSlot, Item } from "./types";

/**
 * The equipment slot an item is worn in. A player model without a side counts as a T model,
 * as its label does; a weapon skin that names no weapon has no slot (null).
 */
export function slotOf(item: Pick<Item, "kind" | "weapon" | "team">): EquipSlot | null {
  if (item.kind === "music_kit") return "music_kit";
  if (item.kind === "player") return item.team === "ct" ? "player_ct" : "player_t";
  return item.weapon;
}
