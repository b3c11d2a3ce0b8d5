import type { SettingsPatch } from "../../bridge";
import { useAppState } from "../../state";

/**
 * Saves one change of the settings at once. A failure needs nothing here: the app state keeps
 * it as the save error that the screen shows, and the controls go on showing the saved values.
 */
export function useSavePrefs(): (patch: SettingsPatch) => Promise<void> {
  const changePrefs = useAppState((s) => s.changePrefs);
  return (patch) => changePrefs(patch).then(
    () => {},
    () => {},
  );
}
