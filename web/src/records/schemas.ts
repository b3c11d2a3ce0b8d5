/*
 * The service's record schemas that the page reads, registered in the schema validator's
 * global registry under their identifiers. Nothing at run time validates an answer against
 * them: they document the shapes of ./types.ts in the validator's own form.
 */
import { weaponNames } from "./types";
import { z } from "./zod";

const id = () => z.guid();
const time = () => z.iso.datetime();
const count = () => z.int().nonnegative();

export const PlayerStatsSchema = z
  .object({
    steam_id: z.string().describe("SteamID64"),
    name: z.string().describe("Ник в игре при последнем заходе"),
    rating: z.int().describe("Рейтинг по дуэлям"),
    kills: count().describe("Убийства"),
    deaths: count().describe("Смерти"),
    assists: count().describe("Помощь: 50 и больше урона жертве, которую убил другой игрок"),
    headshots: count().describe("Убийства в голову"),
    duels: count().describe("Дуэли"),
    plants: count().describe("Установки бомбы"),
    defuses: count().describe("Разминирования"),
    rounds_won: count().describe("Выигранные раунды"),
    place: count().nullable().describe("Место в топе; null, пока игрока нет в топе"),
    first_seen_at: time().describe("Первый заход"),
    last_played_at: time().nullable().describe("Последняя игра"),
    premium: z.boolean().describe("Премиум активен"),
    steam: z.boolean().describe("SteamID подтверждён Steam"),
    total: count().describe("Игроков в топе сейчас"),
    min_duels: count().describe("Дуэлей нужно для топа"),
    active_days: count().describe("За сколько последних дней нужна игра для топа"),
  })
  .register(z.globalRegistry, { id: "PlayerStats", description: "Статистика публичных серверов по SteamID" });

export const MixRecentSchema = z
  .object({
    match_id: id().describe("Матч"),
    map: z.string().describe("Карта"),
    ended_at: time().describe("Конец матча"),
    result: z.enum(["win", "loss", "draw"]).describe("Итог для игрока"),
    left: z.boolean().optional().describe("Игрок вышел и не вернулся до конца"),
    score_us: count().describe("Раунды стороны игрока"),
    score_them: count().describe("Раунды другой стороны"),
    delta: z.int().nullable().describe("Изменение Эло; null, если матч не шёл в рейтинг"),
  })
  .register(z.globalRegistry, { id: "MixRecent", description: "Сыгранный матч 5x5" });

export const LauncherProfileSchema = z
  .object({
    account: z
      .object({
        display_name: z.string().describe("Имя"),
        created_at: time().describe("Регистрация"),
        steam_linked: z.boolean().describe("Steam привязан"),
      })
      .describe("Аккаунт"),
    premium: z
      .object({
        active: z.boolean().describe("Премиум активен"),
        lifetime: z.boolean().optional().describe("Премиум без срока"),
        until: time().nullable().describe("Конец текущего премиума; null, если его не покупали"),
      })
      .describe("Премиум"),
    wallet: z
      .object({
        balance_kop: z.int().describe("Рублёвый баланс в копейках"),
        coins: z.int().describe("Монеты"),
      })
      .describe("Кошелёк"),
    stats: PlayerStatsSchema.nullable().describe("Статистика паблика; null без привязанного Steam или игр"),
    mix: z
      .object({
        rating: z.int().describe("Эло"),
        place: count().nullable().describe("Место; null, пока сыграно меньше min_matches"),
        total: count().describe("Игроков в рейтинге 5x5"),
        matches: count().describe("Матчи"),
        wins: count().describe("Победы"),
        min_matches: count().describe("Матчей нужно для места"),
        recent: z.array(MixRecentSchema).max(3).describe("Последние матчи, новые первыми"),
      })
      .nullable()
      .describe("Рейтинг 5x5; null, пока нет ни одного матча"),
  })
  .register(z.globalRegistry, { id: "LauncherProfile", description: "Профиль игрока для лаунчера" });

export const ItemSchema = z
  .object({
    id: id().describe("Предмет каталога"),
    name: z.string().trim().min(2).max(64).describe("Название"),
    kind: z.enum(["weapon", "player", "music_kit"]).describe("Скин оружия, модель игрока или музыкальный набор"),
    weapon: z.enum(weaponNames).nullable().describe("Оружие скина; null для других видов"),
    team: z.enum(["t", "ct"]).nullable().describe("Сторона модели игрока; null для других видов"),
    rarity: z.enum(["common", "uncommon", "rare", "epic", "legendary"]).describe("Редкость"),
    collection: z.string().max(64).nullable().describe("Коллекция"),
    anthem: z.string().nullable().optional().describe("Звук музыкального набора"),
    v_model: z.string().nullable().describe("Модель от первого лица"),
    p_model: z.string().nullable().describe("Модель в руках игрока"),
    w_model: z.string().nullable().describe("Модель на земле"),
    player_model: z.string().nullable().describe("Модель игрока"),
    active: z.boolean().describe("Выдаётся и загружается на серверах"),
    drops: z.boolean().describe("Выпадает за игру"),
    price_kop: z.int().nonnegative().nullable().describe("Цена в магазине; null, если не продаётся"),
    created_at: time().describe("Добавлен в каталог"),
  })
  .register(z.globalRegistry, { id: "Item", description: "Предмет каталога" });

export const OwnedItemSchema = z
  .object({
    id: id().describe("Этот экземпляр предмета"),
    item: ItemSchema.describe("Предмет каталога"),
    source: z.enum(["admin", "drop", "level", "purchase", "case", "market"]).describe("Откуда получен"),
    acquired_at: time().describe("Когда получен"),
    equipped: z.boolean().describe("Надет"),
    tradable: z.boolean().optional().describe("Можно обменять"),
    listed: z.boolean().describe("Выставлен на площадке"),
  })
  .register(z.globalRegistry, { id: "OwnedItem", description: "Предмет игрока" });

export const InventorySchema = z
  .object({ items: z.array(OwnedItemSchema).describe("Предметы игрока") })
  .register(z.globalRegistry, { id: "Inventory", description: "Инвентарь игрока" });

export const EquipBodySchema = z
  .object({
    slot: z.union([z.enum(weaponNames), z.enum(["player_t", "player_ct", "music_kit"])]).describe("Слот"),
    owned_id: id().nullable().describe("Предмет, который надеть; null — вернуть стандартную модель"),
  })
  .register(z.globalRegistry, { id: "EquipBody", description: "Надеть или снять предмет" });

export const MatchSummarySchema = z
  .object({
    id: id().describe("Матч"),
    server_id: id().describe("Сервер"),
    server_title: z.string().nullable().describe("Название сервера"),
    map: z.string().describe("Карта"),
    score_t: count().describe("Раунды T"),
    score_ct: count().describe("Раунды CT"),
    winner: z.enum(["t", "ct", "draw"]).describe("Победитель"),
    rounds: count().describe("Раунды"),
    overtimes: count().describe("Овертаймы"),
    started_at: time().nullable().describe("Начало"),
    ended_at: time().describe("Конец"),
  })
  .register(z.globalRegistry, { id: "MatchSummary", description: "Итог матча" });

export const MatchListSchema = z
  .object({
    items: z.array(MatchSummarySchema).describe("Матчи"),
    total: count().describe("Всего матчей"),
  })
  .register(z.globalRegistry, { id: "MatchList", description: "Последние матчи" });
