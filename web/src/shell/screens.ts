// The screens of the navigation column, in its order. Each is shown by its id; the page has
// no address-based routing.
import type { ComponentType } from "react";
import { t } from "../dictionary/dictionary";
import { Favorites } from "../screens/favorites/Favorites";
import { History } from "../screens/history/History";
import { Home } from "../screens/home/Home";
import type { IconName } from "../theme/Icon";

export type ScreenId = "home" | "favorites" | "history";

export type Navigate = (screen: ScreenId) => void;

export interface ScreenProps {
  navigate: Navigate;
}

export interface Screen {
  id: ScreenId;
  label: string;
  icon: IconName;
  component: ComponentType<ScreenProps>;
  /** Built anew for another account, so nothing of the last one's stays on it. */
  perAccount: boolean;
}

export const screens: readonly Screen[] = [
  { id: "home", label: t.nav.home, icon: "home", component: Home, perAccount: true },
  { id: "favorites", label: t.nav.favorites, icon: "favorites", component: Favorites, perAccount: false },
  { id: "history", label: t.nav.history, icon: "history", component: History, perAccount: true },
];
