// The screens of the navigation column, in its order. Each is shown by its id; the page has
// no address-based routing. A big screen goes in as `lazy(() => import(...))`: its module and
// style sheet then load on first use, behind the shell's "Загрузка…".
import { lazy, type ComponentType } from "react";
import { t } from "../dictionary/dictionary";
import { Favorites } from "../features/favorites/Favorites";
import { History } from "../features/history/History";
import { Home } from "../features/home/Home";
import { Profile } from "../features/profile/Profile";
import { Servers } from "../features/servers/Servers";
import { Settings } from "../features/settings/Settings";
import type { IconName } from "../theme/Icon";
import type { ScreenId, ScreenProps } from "./navigation";

export interface Screen {
  id: ScreenId;
  label: string;
  icon: IconName;
  component: ComponentType<ScreenProps>;
  /** Built anew for another account, so nothing of the last one's stays on it. */
  perAccount: boolean;
}

const Community = lazy(() => import("../features/community/Community").then((module) => ({ default: module.Community })));
const Friends = lazy(() => import("../features/friends/Friends").then((module) => ({ default: module.Friends })));

export const screens: readonly Screen[] = [
  { id: "home", label: t.nav.home, icon: "home", component: Home, perAccount: true },
  { id: "servers", label: t.nav.servers, icon: "servers", component: Servers, perAccount: false },
  { id: "favorites", label: t.nav.favorites, icon: "favorites", component: Favorites, perAccount: false },
  { id: "history", label: t.nav.history, icon: "history", component: History, perAccount: true },
  { id: "profile", label: t.nav.profile, icon: "profile", component: Profile, perAccount: false },
  { id: "community", label: t.nav.community, icon: "community", component: Community, perAccount: true },
  { id: "friends", label: t.nav.friends, icon: "friends", component: Friends, perAccount: true },
  { id: "settings", label: t.nav.settings, icon: "settings", component: Settings, perAccount: false },
];
