import type {
  BuildJob,
  BuildStatus,
  GameStatus,
  LocalFavorite,
  Me,
  ServerItem,
  Settings,
  SettingsPatch,
  UpdateInfo,
  UpdateProgress,
} from "../bridge";
import type { Visit, VisitKind } from "./history";
import type { LaunchButton } from "./launch";
import type { ListingState } from "./listing";

export interface Listing extends ListingState {
  reload: () => void;
}

export interface Launch {
  button: LaunchButton;
  usesBuild: boolean;
  canConnect: boolean;
  starting: boolean;
  /** Runs one start at a time; a second one fails with "Запускаем…". */
  run: <T>(task: () => Promise<T>) => Promise<T>;
}

export interface History {
  /** Newest first. */
  visits: Visit[];
  /** False while the account is pending: no visits, and recording and clearing do nothing. */
  ready: boolean;
  error: boolean;
  clear: () => void;
  record: (serverId: string, kind: VisitKind) => void;
}

export interface LauncherUpdate {
  /** Null until known. */
  supported: boolean | null;
  available: UpdateInfo | null;
  checking: boolean;
  installing: boolean;
  progress: UpdateProgress | null;
  error: string | null;
  checkedAt: number | null;
  check: () => Promise<void>;
  install: () => Promise<void>;
}

export interface Build {
  status: BuildStatus | null;
  error: string | null;
  checking: boolean;
  check: () => Promise<void>;
  run: (job: Exclude<BuildJob, "uninstall">) => Promise<void>;
  uninstall: (removeUser: boolean) => Promise<void>;
  pick: () => Promise<void>;
  /** The current build folder was last found modified. */
  damaged: boolean;
  markDamaged: (dir: string | null) => void;
}

export interface Steam {
  status: GameStatus | null;
  refresh: () => void;
}

/** What a screen needs to put a server into the launcher's favourites. */
export type FavoriteServer = Pick<ServerItem, "id" | "hostname" | "ip" | "port">;

/** What every screen reads through `useAppState`; each part is replaced only when it changes. */
export interface AppState {
  listing: Listing;
  launch: Launch;
  history: History;
  accountFailed: boolean;
  favorites: LocalFavorite[];
  isFavorite: (serverId: string) => boolean;
  toggleFavorite: (server: FavoriteServer) => Promise<void>;
  favoriteError: string | null;
  /** Undefined until the first answer, null for a guest. */
  account: Me | null | undefined;
  refreshAccount: () => void;
  game: boolean;
  update: LauncherUpdate;
  build: Build;
  prefs: Settings | null;
  changePrefs: (patch: SettingsPatch) => Promise<Settings>;
  prefsError: string | null;
  connectServer: (serverId: string, password?: string | null, expectedAddress?: string | null) => Promise<void>;
  steam: Steam;
  shortcutsAfterInstall: (on: boolean) => void;
  /** The browser's network state. */
  online: boolean;
}

/** The store's record: the app state and what its parts are computed from. */
export interface AppData extends AppState {
  /** Undefined while pending, null for a guest. */
  accountId: string | null | undefined;
  /** The launcher update on offer, whatever its channel. */
  offeredUpdate: UpdateInfo | null;
}
