import { useCallback, useEffect, useRef, useState } from "react";
import { errorText, getSettings, setSettings, type Settings, type SettingsPatch } from "../bridge";

/**
 * The settings, read and changed through one chain of calls so that answers land in the order
 * they were asked: an empty patch reads, any other writes. A failure fails its caller and
 * leaves the chain going.
 */
export function usePrefs() {
  const [prefs, setPrefs] = useState<Settings | null>(null);
  const [prefsError, setPrefsError] = useState<string | null>(null);
  const chain = useRef<Promise<unknown>>(Promise.resolve());

  const changePrefs = useCallback((patch: SettingsPatch): Promise<Settings> => {
    const call = chain.current.then(() => (Object.keys(patch).length === 0 ? getSettings() : setSettings(patch)));
    chain.current = call.catch(() => {});
    return call.then(
      (settings) => {
        setPrefs(settings);
        setPrefsError(null);
        return settings;
      },
      (failure: unknown) => {
        setPrefsError(errorText(failure));
        throw failure;
      },
    );
  }, []);

  /** A background reload; its failure leaves the last settings in place. */
  const reloadPrefs = useCallback(() => {
    changePrefs({}).catch(() => {});
  }, [changePrefs]);

  useEffect(() => reloadPrefs(), [reloadPrefs]);

  return { prefs, prefsError, changePrefs, reloadPrefs };
}
