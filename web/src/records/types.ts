/*
 * The service's records as the back end passes them through (`profile`, `inventory` and the
 * operations of `community_request`). The page trusts these shapes as they arrive and treats a
 * missing optional field as absent. Keys are snake_case; ids are UUID texts; times are ISO 8601
 * UTC texts ending in "Z"; money in roubles is counted in kopecks (`_kop`).
 */

export type Id = string;
export type IsoTime = string;

export const weaponNames = [
  "knife",
  "glock18",
  "usp",
  "p228",
  "deagle",
  "fiveseven",
  "elite",
  "m3",
  "xm1014",
  "mac10",
  "tmp",
  "mp5navy",
  "ump45",
  "p90",
  "galil",
  "famas",
  "ak47",
  "m4a1",
  "sg552",
  "aug",
  "scout",
  "awp",
  "g3sg1",
  "sg550",
  "m249",
  "hegrenade",
  "flashbang",
  "smokegrenade",
  "c4",
] as const;

export type WeaponName = (typeof weaponNames)[number];

export interface PlayerStats {
  steam_id: string;
  name: string;
  rating: number;
  kills: number;
  deaths: number;
  assists: number;
  headshots: number;
  duels: number;
  plants: number;
  defuses: number;
  rounds_won: number;
  place: number | null;
  first_seen_at: IsoTime;
  last_played_at: IsoTime | null;
  premium: boolean;
  steam: boolean;
  total: number;
  min_duels: number;
  active_days: number;
}

export interface MixRecent {
  match_id: Id;
  map: string;
  ended_at: IsoTime;
  result: "win" | "loss" | "draw";
  left?: boolean;
  score_us: number;
  score_them: number;
  delta: number | null;
}

export interface LauncherProfile {
  account: { display_name: string; created_at: IsoTime; steam_linked: boolean };
  premium: { active: boolean; lifetime?: boolean; until: IsoTime | null };
  wallet: { balance_kop: number; coins: number };
  stats: PlayerStats | null;
  mix: {
    rating: number;
    place: number | null;
    total: number;
    matches: number;
    wins: number;
    min_matches: number;
    recent: MixRecent[];
  } | null;
}

export type ItemKind = "weapon" | "player" | "music_kit";
export type Rarity = "common" | "uncommon" | "rare" | "epic" | "legendary";
export type Team = "t" | "ct";

export interface Item {
  id: Id;
  name: string;
  kind: ItemKind;
  weapon: WeaponName | null;
  team: Team | null;
  rarity: Rarity;
  collection: string | null;
  anthem?: string | null;
  v_model: string | null;
  p_model: string | null;
  w_model: string | null;
  player_model: string | null;
  active: boolean;
  drops: boolean;
  price_kop: number | null;
  created_at: IsoTime;
}

export interface OwnedItem {
  id: Id;
  item: Item;
  source: "admin" | "drop" | "level" | "purchase" | "case" | "market";
  acquired_at: IsoTime;
  equipped: boolean;
  tradable?: boolean;
  listed: boolean;
}

export interface Inventory {
  items: OwnedItem[];
}

export type EquipSlot = WeaponName | "player_t" | "player_ct" | "music_kit";

export interface EquipBody {
  slot: EquipSlot;
  owned_id: Id | null;
}

export interface MatchSummary {
  id: Id;
  server_id: Id;
  server_title: string | null;
  map: string;
  score_t: number;
  score_ct: number;
  winner: "t" | "ct" | "draw";
  rounds: number;
  overtimes: number;
  started_at: IsoTime | null;
  ended_at: IsoTime;
}

export interface MatchList {
  items: MatchSummary[];
  total: number;
}

// Community (feed, discussions, notifications).

export interface CommunityPost {
  id: Id;
  author_id: Id;
  display_name: string;
  created_at: IsoTime;
  body: string;
  has_image: boolean;
  mine: boolean;
}

export interface NewsItem {
  id: Id;
  pinned: boolean;
  created_at: IsoTime;
  title: string;
  body: string;
}

export interface CommunityFeed {
  items: CommunityPost[];
  /** Missing means no news. */
  news?: NewsItem[];
  more: boolean;
}

export interface CommunityComment {
  id: Id;
  author_id: Id;
  display_name: string;
  created_at: IsoTime;
  parent_id: Id | null;
  /** Null when the comment was deleted or hidden. */
  body: string | null;
  mine: boolean;
}

export interface CommunityDiscussion {
  post: CommunityPost;
  comments: CommunityComment[];
  offset: number;
  more: boolean;
}

export interface CommunityNotification {
  post_id: Id;
  comment_id: Id;
  display_name: string;
  body: string;
  read_at: IsoTime | null;
}

export interface CommunityNotifications {
  items: CommunityNotification[];
  unread: number;
}

export interface PostImage {
  /** A data URL. */
  src: string;
}

export interface ChatServers {
  ids: Id[];
}

// Direct messages.

export interface Summary {
  unread: number;
}

export interface DialogSummary {
  id: Id;
  display_name: string;
  avatar_url: string | null;
  /** Null when no message was exchanged yet. */
  created_at: IsoTime | null;
  unread: number;
  mine: boolean;
  invitation: boolean;
  preview: string | null;
}

export interface DialogList {
  items: DialogSummary[];
}

export type InviteStatus = "available" | "sent" | "expired" | "unavailable";

export interface DirectMessage {
  id: Id;
  sender_id: Id;
  created_at: IsoTime;
  /** Null for a game invitation. */
  body: string | null;
  server_id?: Id;
  server_title?: string | null;
  invite_status?: InviteStatus | null;
}

export interface MessageThread {
  /** Newest first, at most the last 50. */
  items: DirectMessage[];
  unread: number;
}

export interface InviteTarget {
  server_id: Id;
}

// Public chat.

export interface ChatLine {
  id: Id;
  account_id: Id | null;
  display_name: string;
  avatar_url: string | null;
  origin: "game" | "brenvo";
  created_at: IsoTime;
  body: string;
  reply_to?: Id | null;
}

export interface ChatPage {
  /** Oldest first. */
  items: ChatLine[];
  incremental: boolean;
  visibility: string;
}

// Friends and the player directory.

export type RelationshipStatus = "friends" | "incoming" | "outgoing" | "blocked";

export interface Relationship {
  id: Id;
  display_name: string;
  avatar_url: string | null;
  status: RelationshipStatus;
  game_server: string | null;
  game_revision: string | null;
  unread?: number;
}

export interface RelationshipList {
  items: Relationship[];
}

export interface RecentPlayer {
  id: Id;
  display_name: string;
  avatar_url: string | null;
  last_played_at: IsoTime;
}

export interface RecentPlayers {
  items: RecentPlayer[];
}

export interface FriendGame {
  game_revision: string;
  server_id: Id;
}

export interface SocialPrivacy {
  show_game_status: boolean;
}

export interface RelationshipChange {
  relationship?: "friends" | "incoming" | "outgoing";
}

export type DirectoryMode = "public" | "mix" | "other" | "any";

export interface DirectoryEntry {
  id: Id;
  display_name: string;
  avatar_url: string | null;
  mode: DirectoryMode;
  relationship: "friends" | "incoming" | "outgoing" | null;
}

export interface DirectoryPage {
  items: DirectoryEntry[];
  more: boolean;
  /** Null when the player is not listed. */
  mode: DirectoryMode | null;
}

export interface SocialCard {
  display_name: string;
  avatar_url: string | null;
  mine: boolean;
  participant_badge: boolean;
  looking_for: DirectoryMode | null;
  relationship: "friends" | "outgoing" | "incoming" | null;
  can_request: boolean;
  can_block?: boolean;
  stats: { rating: number; rounds_won: number; kills: number; deaths: number; assists: number } | null;
  profile_stats: "private" | "friends" | "members";
}
