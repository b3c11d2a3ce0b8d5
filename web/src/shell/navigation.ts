/*
 * The words the shell and its screens share: which screens there are and what a screen gets
 * to move on. It imports nothing, so the shell's table of screens and the screens themselves
 * both build on it without importing each other.
 */

export type ScreenId = "home" | "servers" | "favorites" | "history" | "profile" | "community" | "friends" | "settings";

export type Navigate = (screen: ScreenId) => void;

export interface ScreenProps {
  navigate: Navigate;
  /** The install action of the launch button and the launch area. */
  openOnboarding: () => void;
}
