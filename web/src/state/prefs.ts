import { errorText, getSettings, setSettings, type Settings, type SettingsPatch } from "../bridge";
import type { AppStore, Part } from "./part";

/**
 * The settings, read and changed through one chain of calls so that answers land in the order
 * they were asked: an empty patch reads, any other writes. A failure fails its caller and
 * leaves the chain going.
 */
export function prefsPart(store: AppStore): Part<"prefs" | "prefsError" | "changePrefs"> {
  let chain: Promise<unknown> = Promise.resolve();
  const changePrefs = (patch: SettingsPatch): Promise<Settings> => {
    const call = chain.then(() => (Object.keys(patch).length === 0 ? getSettings() : setSettings(patch)));
    chain = call.catch(() => {});
    return call.then(
      (settings) => {
        store.update((state) => ({ ...state, prefs: settings, prefsError: null }));
        return settings;
      },
      (failure: unknown) => {
        store.update((state) => ({ ...state, prefsError: errorText(failure) }));
        throw failure;
      },
    );
  };
  return {
    state: { prefs: null, prefsError: null, changePrefs },
    start() {
      reloadPrefs(store);
      return () => {};
    },
  };
}

/** A background reload; its failure leaves the last settings in place. */
export function reloadPrefs(store: AppStore): void {
  store
    .get()
    .changePrefs({})
    .catch(() => {});
}
