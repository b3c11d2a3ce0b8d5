// The player card's rules and the reader of its answer.
import { count, isFields, oneOf, text, textOrNull } from "../../records/read";
import type { SocialCard } from "../../records/types";
import { formatDecimal } from "../profile/format";
import { directoryModes } from "./texts";

export type StatsVisibility = SocialCard["profile_stats"];
export const statsVisibilities: readonly StatsVisibility[] = ["private", "friends", "members"];

const NO_RATIO = "—";

/** The card as the page shows it: `profile_stats` is null when the answer does not say. */
export type Card = Omit<SocialCard, "profile_stats"> & { profile_stats: StatsVisibility | null };

function readStats(value: unknown): SocialCard["stats"] {
  if (!isFields(value)) return null;
  const figures = {
    rating: count(value.rating),
    rounds_won: count(value.rounds_won),
    kills: count(value.kills),
    deaths: count(value.deaths),
    assists: count(value.assists),
  };
  const { rating, rounds_won, kills, deaths, assists } = figures;
  if (rating === null || rounds_won === null || kills === null || deaths === null || assists === null) return null;
  return { rating, rounds_won, kills, deaths, assists };
}

export function readCard(answer: unknown): Card {
  const fields = isFields(answer) ? answer : {};
  const card: Card = {
    display_name: text(fields.display_name),
    avatar_url: textOrNull(fields.avatar_url),
    mine: fields.mine === true,
    participant_badge: fields.participant_badge === true,
    looking_for: oneOf(directoryModes, fields.looking_for),
    relationship: oneOf(["friends", "outgoing", "incoming"] as const, fields.relationship),
    can_request: fields.can_request === true,
    stats: readStats(fields.stats),
    profile_stats: oneOf(statsVisibilities, fields.profile_stats),
  };
  if (typeof fields.can_block === "boolean") card.can_block = fields.can_block;
  return card;
}

/** Blocking is offered where the card says so, or, when it does not say, with a request. */
export const canBlock = (card: Card) => card.can_block ?? card.can_request;

/** Kills per death with two decimals, or a dash without deaths. */
export const killsPerDeath = (kills: number, deaths: number) => (deaths === 0 ? NO_RATIO : formatDecimal(kills / deaths));

/** After a sent request: no second one, blocking allowed, and the relationship the service named. */
export const afterRequest = (card: Card, relationship: Card["relationship"] | undefined): Card => ({
  ...card,
  can_request: false,
  can_block: true,
  relationship: relationship ?? "outgoing",
});
