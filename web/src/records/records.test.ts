import { describe, expect, expectTypeOf, it } from "vitest";
import { z } from "zod";
import { flagShapes } from "./flags";
import { formatKop } from "./money";
import {
  EquipBodySchema,
  InventorySchema,
  ItemSchema,
  LauncherProfileSchema,
  MatchListSchema,
  MatchSummarySchema,
  MixRecentSchema,
  OwnedItemSchema,
  PlayerStatsSchema,
} from "./schemas";
import { slotOf } from "./slots";
import type {
  EquipBody,
  Inventory,
  Item,
  LauncherProfile,
  MatchList,
  MatchSummary,
  MixRecent,
  OwnedItem,
  PlayerStats,
} from "./types";

describe("formatKop", () => {
  it.each([
    [0, "0\u00a0₽"],
    [5, "0,05\u00a0₽"],
    [-150, "\u22121,50\u00a0₽"],
    [100, "1\u00a0₽"],
    [100000, "1\u00a0000\u00a0₽"],
    [123456789, "1\u00a0234\u00a0567,89\u00a0₽"],
    [-99999999, "\u2212999\u00a0999,99\u00a0₽"],
  ])("%d kopecks", (amount, text) => {
    expect(formatKop(amount)).toBe(text);
  });
});

describe("slotOf", () => {
  it.each([
    [{ kind: "player", weapon: null, team: "ct" }, "player_ct"],
    [{ kind: "player", weapon: null, team: "t" }, "player_t"],
    [{ kind: "player", weapon: null, team: null }, "player_t"],
    [{ kind: "weapon", weapon: "knife", team: null }, "knife"],
    [{ kind: "weapon", weapon: "ak47", team: null }, "ak47"],
    [{ kind: "weapon", weapon: null, team: null }, null],
    [{ kind: "music_kit", weapon: null, team: null }, "music_kit"],
  ] as const)("%o", (item, slot) => {
    expect(slotOf(item)).toBe(slot);
  });
});

describe("flagShapes", () => {
  it("ignores the case of the code and knows only the drawn countries", () => {
    expect(flagShapes("ru")).toEqual(flagShapes("RU"));
    expect(flagShapes("US")).toBeNull();
    expect(flagShapes("")).toBeNull();
    expect(flagShapes("constructor")).toBeNull();
  });

  it("stacks weighted stripes over the whole box", () => {
    const stripes = flagShapes("UZ") ?? [];
    const heights = stripes.map((shape) => (shape.kind === "rect" ? shape.height : 0));
    expect(heights.reduce((a, b) => a + b, 0)).toBeCloseTo(20);
    expect(heights[0]).toBeCloseTo((20 * 6) / 19);
    expect(heights[1]).toBeCloseTo((20 * 0.5) / 19);
    const last = stripes.at(-1);
    expect(last?.kind === "rect" && last.y + last.height).toBeCloseTo(20);
  });

  it("draws the Nordic cross and the ornament band in order", () => {
    expect(flagShapes("FI")).toEqual([
      { kind: "rect", x: 0, y: 0, width: 30, height: 20, fill: "#ffffff" },
      { kind: "rect", x: 8, y: 0, width: 4, height: 20, fill: "#002f6c" },
      { kind: "rect", x: 0, y: 8, width: 30, height: 4, fill: "#002f6c" },
    ]);
    expect(flagShapes("BY")?.slice(2)).toEqual([
      { kind: "rect", x: 0, y: 0, width: 4, height: 20, fill: "#ffffff" },
      { kind: "rect", x: 1, y: 0, width: 2, height: 20, fill: "#c8313e" },
    ]);
    expect(flagShapes("MD")?.map((shape) => shape.kind === "rect" && shape.x)).toEqual([0, 10, 20]);
    expect(flagShapes("KG")?.map((shape) => shape.kind)).toEqual(["rect", "circle", "circle"]);
  });
});

describe("registered record schemas", () => {
  it("are in the global registry under their identifiers", () => {
    const schemas = {
      LauncherProfile: LauncherProfileSchema,
      PlayerStats: PlayerStatsSchema,
      MixRecent: MixRecentSchema,
      Inventory: InventorySchema,
      OwnedItem: OwnedItemSchema,
      Item: ItemSchema,
      EquipBody: EquipBodySchema,
      MatchList: MatchListSchema,
      MatchSummary: MatchSummarySchema,
    };
    for (const [id, schema] of Object.entries(schemas)) {
      expect(z.globalRegistry.get(schema)?.id).toBe(id);
      expect(z.globalRegistry.get(schema)?.description).toMatch(/[а-я]/);
    }
  });

  it("describe the same shapes as the page's record types", () => {
    expectTypeOf<z.infer<typeof LauncherProfileSchema>>().toEqualTypeOf<LauncherProfile>();
    expectTypeOf<z.infer<typeof PlayerStatsSchema>>().toEqualTypeOf<PlayerStats>();
    expectTypeOf<z.infer<typeof MixRecentSchema>>().toEqualTypeOf<MixRecent>();
    expectTypeOf<z.infer<typeof InventorySchema>>().toEqualTypeOf<Inventory>();
    expectTypeOf<z.infer<typeof OwnedItemSchema>>().toEqualTypeOf<OwnedItem>();
    expectTypeOf<z.infer<typeof ItemSchema>>().toEqualTypeOf<Item>();
    expectTypeOf<z.infer<typeof EquipBodySchema>>().toEqualTypeOf<EquipBody>();
    expectTypeOf<z.infer<typeof MatchListSchema>>().toEqualTypeOf<MatchList>();
    expectTypeOf<z.infer<typeof MatchSummarySchema>>().toEqualTypeOf<MatchSummary>();
  });

  it("accept a profile as the service sends it and refuse offset times", () => {
    const profile = {
      account: { display_name: "Игрок", created_at: "2024-03-01T10:00:00Z", steam_linked: true },
      premium: { active: false, until: null },
      wallet: { balance_kop: 12050, coins: 7 },
      stats: null,
      mix: {
        rating: 1012,
        place: null,
        total: 340,
        matches: 4,
        wins: 2,
        min_matches: 10,
        recent: [
          {
            match_id: "0f8fad5b-d9cb-469f-a165-70867728950e",
            map: "de_dust2",
            ended_at: "2024-05-01T20:00:00Z",
            result: "win",
            score_us: 16,
            score_them: 9,
            delta: 18,
          },
        ],
      },
    };
    expect(LauncherProfileSchema.safeParse(profile).success).toBe(true);
    const offset = { ...profile, account: { ...profile.account, created_at: "2024-03-01T10:00:00+03:00" } };
    expect(LauncherProfileSchema.safeParse(offset).success).toBe(false);
  });
});
