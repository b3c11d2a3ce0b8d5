import { describe, expect, it } from "vitest";
import type { Item } from "../../records/types";
import { categoryOf, itemLabel, ownedItems } from "./inventory";

type Shown = Pick<Item, "kind" | "weapon" | "team" | "rarity">;
const item = (fields: Partial<Shown>): Shown => ({ kind: "weapon", weapon: "ak47", team: null, rarity: "rare", ...fields });

describe("an inventory item", () => {
  it.each<[string, Partial<Shown>, string, string]>([
    ["a rifle skin", {}, "weapon", "редкий · AK-47"],
    ["a knife skin", { weapon: "knife", rarity: "legendary" }, "knife", "легендарный · нож"],
    ["a CT model", { kind: "player", weapon: null, team: "ct" }, "player", "редкий · модель за CT"],
    ["a model without a side", { kind: "player", weapon: null, team: null, rarity: "common" }, "player", "обычный · модель за T"],
    ["a music kit", { kind: "music_kit", weapon: null, rarity: "epic" }, "music_kit", "эпический · музыкальный набор"],
    ["a weapon the table lacks", { weapon: "shield" as Item["weapon"] }, "weapon", "редкий · shield"],
    ["a rarity the table lacks", { rarity: "mythic" as Item["rarity"] }, "weapon", "mythic · AK-47"],
    ["a rarity named like an object's own key", { rarity: "constructor" as Item["rarity"] }, "weapon", "constructor · AK-47"],
  ])("files %s and labels it", (_, fields, category, label) => {
    expect(categoryOf(item(fields))).toBe(category);
    expect(itemLabel(item(fields))).toBe(label);
  });

  it.each<[string, unknown, number]>([
    ["an answer without items", {}, 0],
    ["items that are no list", { items: "many" }, 0],
    ["entries without their catalogue item", { items: [null, 7, { id: "x" }, { id: "y", item: null }, { id: "z", item: {} }] }, 1],
    ["no answer", null, 0],
  ])("reads %s without failing", (_, answer, count) => {
    expect(ownedItems(answer)).toHaveLength(count);
  });
});
