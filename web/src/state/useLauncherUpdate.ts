import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import {
  appInfo,
  checkUpdate,
  errorText,
  installUpdate,
  onUpdate,
  onUpdateProgress,
  updateInfo,
  type Settings,
  type Unlisten,
  type UpdateInfo,
  type UpdateProgress,
} from "../bridge";
import type { LauncherUpdate } from "./types";
import { useSubscription } from "./useSubscription";

export const UPDATE_RETRY_MS = 30000;

/**
 * The launcher's own update. The offered update comes from the "update" event and, until the
 * first event, from `update_info`; an offer for another channel than the settings' is shown as
 * none.
 */
export function useLauncherUpdate(prefs: Settings | null): LauncherUpdate {
  const [supported, setSupported] = useState<boolean | null>(null);
  const [offered, setOffered] = useState<UpdateInfo | null>(null);
  const [checking, setChecking] = useState(false);
  const [installing, setInstalling] = useState(false);
  const [progress, setProgress] = useState<UpdateProgress | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [checkedAt, setCheckedAt] = useState<number | null>(null);
  const installStarted = useRef(false);

  useEffect(() => {
    appInfo().then(
      (info) => setSupported(info.updates === true),
      () => setSupported(false),
    );
  }, []);

  useEffect(() => {
    let live = true;
    // After the first event, answers of update_info are older news and are ignored.
    let heard = false;
    let retry: ReturnType<typeof setTimeout> | undefined;
    let every: ReturnType<typeof setInterval> | undefined;
    let stop: Unlisten | undefined;
    const askUntilAnswered = () => {
      updateInfo().then(
        (info) => {
          if (live && !heard) setOffered(info);
        },
        () => {
          if (live && !heard) retry = setTimeout(askUntilAnswered, UPDATE_RETRY_MS);
        },
      );
    };
    const askForever = () => {
      updateInfo().then(
        (info) => live && setOffered(info),
        () => {},
      );
    };
    onUpdate((info) => {
      if (!live) return;
      heard = true;
      clearTimeout(retry);
      setOffered(info);
    }).then(
      (unlisten) => {
        if (!live) return unlisten();
        stop = unlisten;
        askUntilAnswered();
      },
      () => {
        // No events will come: ask now and then for the page's whole life.
        if (!live) return;
        askForever();
        every = setInterval(askForever, UPDATE_RETRY_MS);
      },
    );
    return () => {
      live = false;
      clearTimeout(retry);
      clearInterval(every);
      stop?.();
    };
  }, []);

  useSubscription(onUpdateProgress, setProgress);

  const check = useCallback(async () => {
    setChecking(true);
    setError(null);
    try {
      setOffered(await checkUpdate());
      setCheckedAt(Date.now());
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setChecking(false);
    }
  }, []);

  const install = useCallback(async () => {
    if (installStarted.current) return;
    installStarted.current = true;
    setInstalling(true);
    setError(null);
    setProgress(null);
    try {
      // On success the launcher restarts into the new version; the page stays "installing".
      await installUpdate();
    } catch (failure) {
      installStarted.current = false;
      setError(errorText(failure));
      setInstalling(false);
    }
  }, []);

  const channel = prefs?.channel;
  const available = offered !== null && channel !== undefined && offered.channel === channel ? offered : null;
  return useMemo(
    () => ({ supported, available, checking, installing, progress, error, checkedAt, check, install }),
    [supported, available, checking, installing, progress, error, checkedAt, check, install],
  );
}
